// The body of both help windows: a text browser that fills the window and shows a local HTML
// page. The window's caption is either fixed or follows the loaded page's title after every
// load (the first caption stays until a page has loaded). A page that does not exist is shown
// as a short error page inside the browser; no message box is shown. Closing the window only
// hides it; the next help request shows it again.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace meters::gui {

class HelpBrowserWindow : public QWidget {
 public:
  enum class Caption { kFixed, kPageTitle };
  HelpBrowserWindow(const QString& caption, Caption follows);

  // Loads the page at `path`, again when it is the page on show.
  void Navigate(const QString& path);
  QTextBrowser* browser() const { return browser_; }

 private:
  void DocumentComplete();

  QTextBrowser* browser_;
  Caption follows_;
};

}  // namespace meters::gui
