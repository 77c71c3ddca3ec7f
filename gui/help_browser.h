// The body of both help windows: a text browser that fills the window and shows a local HTML
// page. The window's caption follows the loaded page's title after every load (the design's
// caption stays until the first page has loaded). A page that does not exist is shown as a
// short error page inside the browser; no message box is shown. Closing the window only hides
// it; the next help request shows it again.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace meters::gui {

class HelpBrowserWindow : public QWidget {
 public:
  explicit HelpBrowserWindow(const QString& caption);

  // Loads the page at `path`, again when it is the page on show.
  void Navigate(const QString& path);
  QTextBrowser* browser() const { return browser_; }

 private:
  void DocumentComplete();

  QTextBrowser* browser_;
};

// Sets a top-level window's outer size (frame included) where the window system reports its
// frame; without one the client area takes the whole size.
void SetOuterSize(QWidget* window, int width, int height);

}  // namespace meters::gui
