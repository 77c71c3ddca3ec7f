// Window places in the tests' failures as a user reads them: "(left, top) width x height".
#pragma once

#include <QRect>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
QT_END_NAMESPACE
