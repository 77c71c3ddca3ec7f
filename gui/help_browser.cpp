/*
 * Shows local HTML pages and keeps the window caption in step with them. Navigate chooses between
 * an error page, a reload and a new source, then has DocumentComplete set the caption.
 */
#include "gui/help_browser.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace meters::gui {

HelpBrowserWindow::HelpBrowserWindow(const QString& caption, Caption follows)
    : QWidget(nullptr), follows_(follows) {
  setWindowTitle(caption);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("WebBrowser1");
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  // Links followed inside the browser change the source without passing through Navigate, so the
  // caption needs this signal as well.
  QObject::connect(browser_, &QTextBrowser::sourceChanged, this,
                   [this](const QUrl&) { DocumentComplete(); });
}

void HelpBrowserWindow::Navigate(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    // The path is escaped so that a "<" or "&" in a file name is shown, not read as markup.
    browser_->setHtml(QStringLiteral("<html><head><title>not found</title></head><body>"
                                     "<p><b>%1</b></p><p>not found</p></body></html>")
                          .arg(path.toHtmlEscaped()));
    DocumentComplete();
    return;
  }
  const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  if (browser_->source() == url) {
    // Reads the file again although the source stays the same, so an edited page shows its new
    // content.
    browser_->reload();
  } else {
    browser_->setSource(url);
  }
  DocumentComplete();
}

void HelpBrowserWindow::DocumentComplete() {
  if (follows_ == Caption::kFixed) return;
  // The caption becomes the page's name: its title, or its file name when it has none.
  QString name = browser_->documentTitle();
  // An untitled page loaded from /help/index.html gives "index.html".
  if (name.isEmpty()) name = browser_->source().fileName();
  if (!name.isEmpty()) setWindowTitle(name);
}

}  // namespace meters::gui
