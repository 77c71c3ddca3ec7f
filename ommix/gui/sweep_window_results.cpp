// The sweep window's results: the resonances located in the points, and the loudspeaker's
// model fitted to them with its Vas.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "common/console.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "gui/error_guard.h"
#include "gui/plots.h"
#include "gui/quantity_text.h"
#include "gui/save_dialog.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "gui/window_place.h"
#include "ommix/core/equivalents.h"
#include "ommix/core/error_network.h"
#include "ommix/core/lcr_readings.h"
#include "ommix/core/log_row.h"
#include "ommix/core/sweep_analysis.h"
#include "ommix/core/sweep_csv.h"
#include "ommix/gui/sweep_window.h"

namespace ommix::gui {

using meters::gui::UserSettings;
using meters::gui::WithPrefix;

namespace {

// A value derived from the points with its deviation: "56.26 ± 0.02 Гц".
QString Derived(double value, double sigma, const QString& unit = QString()) {
  if (unit.isEmpty()) {
    return QString::fromStdString(meters::FormatQuantity(
        {value, sigma, {}},
        {.prefix = false, .plus_minus = " ± ", .no_number = "—", .window = true}));
  }
  return meters::gui::WithUncertainty(value, sigma, unit);
}

// A fitted parameter in `unit` (1e-3 for a milli-unit) with its deviation, as Derived writes it.
QString WithSigma(const Estimate& e, double unit = 1) {
  return Derived(e.value / unit, e.sigma / unit);
}

// Why a feature is not located, in the window's words.
QString NotLocatedReason(NotLocated why) {
  return meters::gui::FromUtf8(NotLocatedText(why, true));
}

}  // namespace

void SweepWindow::ShowResonances() {
  // A table for the eye, and the same as lines of text for copying and for tests.
  QStringList lines;
  QString html;
  const auto note = [&](const QString& text) {
    lines << text;
    html += QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
  };
  if (running_) {
    note(QStringLiteral("Будут найдены по окончании развёртки"));
  } else if (!finished_) {
    note(points_.empty() ? QStringLiteral("Нет развёртки")
                         : QStringLiteral("Развёртка не закончена: резонансы не искались"));
  } else if (analysis_.resonances.resonances.empty()) {
    note(QStringLiteral("Не найдены"));
  }
  // Each cell on one line: a number never parts from its unit.
  const auto cell = [](const QString& text) {
    return QStringLiteral("<td style=\"padding-right: 6px; white-space: nowrap\">") +
           text.toHtmlEscaped() + QStringLiteral("</td>");
  };
  const ResonanceAnalysis& a = analysis_.resonances;
  if (finished_ && !a.resonances.empty()) {
    html += QStringLiteral("<table>");
    for (const Resonance& r : a.resonances) {
      const QString kind = r.kind == Resonance::Kind::kMaximum ? QStringLiteral("Максимум |Z|")
                           : r.kind == Resonance::Kind::kMinimum ? QStringLiteral("Минимум |Z|")
                                                                 : QStringLiteral("Ноль фазы");
      if (!r.located()) {
        // Where the points show it, and why they give no value of it.
        const QString near = WithPrefix(r.frequency, QStringLiteral("Гц"), 2);
        const QString why = QStringLiteral("не определён: ") + NotLocatedReason(r.not_located);
        lines << QStringLiteral("%1 около %2: %3").arg(kind, near, why);
        html += QStringLiteral("<tr>") + cell(kind) + cell(QStringLiteral("≈ ") + near) +
                QStringLiteral("</tr><tr>") + cell(QString()) + QStringLiteral("<td>") +
                why.toHtmlEscaped() + QStringLiteral("</td></tr>");
        continue;
      }
      const QString f = Derived(r.frequency, r.frequency_sigma, QStringLiteral("Гц"));
      const QString z = Derived(r.magnitude, r.magnitude_sigma, QStringLiteral("Ом"));
      const QString q = Derived(r.q, r.q_sigma);
      lines << QStringLiteral("%1: %2, |Z| %3, Q = %4").arg(kind, f, z, q);
      // A row each for f, |Z| and Q, so that the panel's width holds them.
      html += QStringLiteral("<tr>") + cell(kind) + cell(f) + QStringLiteral("</tr><tr>") +
              cell(QString()) + cell(QStringLiteral("|Z| ") + z) + QStringLiteral("</tr><tr>") +
              cell(QString()) + cell(QStringLiteral("Q ") + q) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
  }
  if (finished_ && a.speaker) {
    const SpeakerParameters& s = *a.speaker;
    const SpeakerParameters& d = a.speaker_sigma;
    struct Row {
      QString name, value, meaning;
    };
    const Row rows[] = {
        {QStringLiteral("Re"), Derived(s.re, d.re, QStringLiteral("Ом")),
         QStringLiteral("сопротивление катушки")},
        {QStringLiteral("fs"), Derived(s.fs, d.fs, QStringLiteral("Гц")),
         QStringLiteral("частота резонанса")},
        {QStringLiteral("Zmax"), Derived(s.zmax, d.zmax, QStringLiteral("Ом")),
         QStringLiteral("|Z| на резонансе")},
        {QStringLiteral("Qms"), Derived(s.qms, d.qms), QStringLiteral("механическая добротность")},
        {QStringLiteral("Qes"), Derived(s.qes, d.qes), QStringLiteral("электрическая добротность")},
        {QStringLiteral("Qts"), Derived(s.qts, d.qts), QStringLiteral("полная добротность")},
    };
    lines << QString() << QStringLiteral("Громкоговоритель:");
    html += QStringLiteral("<p><b>Громкоговоритель</b></p><table>");
    QStringList meanings;  // in the hint: the panel has no room for them
    for (const Row& row : rows) {
      lines << QStringLiteral("%1 = %2 (%3)").arg(row.name, row.value, row.meaning);
      meanings << row.name + QStringLiteral(": ") + row.meaning;
      html += QStringLiteral("<tr>") + cell(row.name) + cell(row.value) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    resonances_->setToolTip(meanings.join(QLatin1Char('\n')));
  }
  resonance_lines_ = lines.join(QLatin1Char('\n'));
  resonances_->setText(html);
}

void SweepWindow::SaveVasSettings() const {
  QSettings settings = UserSettings("ommix");
  settings.setValue(meters::gui::kSweepVasMethodKey, vas_method_->currentIndex());
  settings.setValue(vas_method_->currentIndex() == 0 ? meters::gui::kSweepVasMassKey
                                                     : meters::gui::kSweepVasVolumeKey,
                    vas_amount_->value());
  settings.setValue(meters::gui::kSweepVasDiameterKey, vas_diameter_->value());
}

void SweepWindow::ShowSpeaker() {
  struct Row {
    QString name;
    Estimate value;
    double unit;
    QString suffix;
  };
  QStringList lines;
  const auto table = [&lines](std::initializer_list<Row> rows) {
    QString html = QStringLiteral("<table>");
    for (const Row& row : rows) {
      const QString value = WithSigma(row.value, row.unit) +
                            (row.suffix.isEmpty() ? QString() : QStringLiteral(" ") + row.suffix);
      lines << row.name + QStringLiteral(" = ") + value;
      html += QStringLiteral("<tr><td style=\"padding-right: 6px\">") + row.name.toHtmlEscaped() +
              QStringLiteral("</td><td style=\"white-space: nowrap\">") + value.toHtmlEscaped() +
              QStringLiteral("</td></tr>");
    }
    return html + QStringLiteral("</table>");
  };
  const bool shown = finished_ && (model_.located || model_.three_point);
  speaker_->parentWidget()->setVisible(shown);
  if (shown && !model_.located) {
    const QString text =
        QStringLiteral("Не определена: ") + meters::gui::FromUtf8(model_.reason_ru);
    lines << text;
    speaker_->setText(text.toHtmlEscaped());
  } else if (shown) {
    const QString ohm = QStringLiteral("Ом"), hz = QStringLiteral("Гц");
    speaker_->setText(table({{QStringLiteral("Re"), model_.re, 1, ohm},
                             {QStringLiteral("Le"), model_.le, 1e-3, QStringLiteral("мГн")},
                             {QStringLiteral("fs"), model_.fs, 1, hz},
                             {QStringLiteral("Qms"), model_.qms, 1, {}},
                             {QStringLiteral("Qes"), model_.qes, 1, {}},
                             {QStringLiteral("Qts"), model_.qts, 1, {}},
                             {QStringLiteral("r0"), model_.r0, 1, {}},
                             {QStringLiteral("f1"), model_.f1, 1, hz},
                             {QStringLiteral("f2"), model_.f2, 1, hz},
                             {QStringLiteral("Zmax"), model_.zmax, 1, ohm}}) +
                      (model_.lossy
                           ? QStringLiteral("<p>Индуктивность катушки с потерями: L2 = ") +
                                 WithSigma(model_.l2, 1e-3) + QStringLiteral(" мГн, R2 = ") +
                                 WithSigma(model_.r2) + QStringLiteral(" Ом</p>")
                           : QString()));
  }
  keep_first_->setEnabled(finished_ && model_.located && !running_);
  vas_->parentWidget()->setVisible(shown || first_model_.located);
  const bool mass = vas_method_->currentIndex() == 0;
  vas_result_.reset();
  QString vas;
  if (!first_model_.located) {
    vas = mass ? QStringLiteral(
                     "Выполните развёртку без груза и нажмите «Запомнить как первую "
                     "развёртку», затем — с грузом на диффузоре.")
               : QStringLiteral(
                     "Выполните развёртку вне ящика и нажмите «Запомнить как первую "
                     "развёртку», затем — в закрытом ящике.");
  } else if (first_is_shown_ || !finished_) {
    vas = QStringLiteral("Первая развёртка: fs = ") + WithSigma(first_model_.fs) +
          (mass ? QStringLiteral(" Гц. Теперь — развёртка с грузом на диффузоре.")
                : QStringLiteral(" Гц. Теперь — развёртка в закрытом ящике."));
  } else {
    VasSetup setup;
    setup.method = mass ? VasSetup::Method::kAddedMass : VasSetup::Method::kClosedBox;
    setup.mass = vas_amount_->value() * 1e-3;
    setup.volume = vas_amount_->value() * 1e-3;
    const double d = vas_diameter_->value() * 1e-3;
    setup.area = std::numbers::pi * d * d / 4;
    vas_result_ = FindVas(first_model_, model_, setup);
    const SpeakerVas& v = *vas_result_;
    if (!v.located) {
      vas = QStringLiteral("Не определён: ") + meters::gui::FromUtf8(v.reason_ru);
      lines << vas;
      vas = vas.toHtmlEscaped();
    } else {
      lines << QString();
      vas = table({{QStringLiteral("Vas"), v.vas, 1e-3, QStringLiteral("л")},
                   {QStringLiteral("Mms"), v.mms, 1e-3, QStringLiteral("г")},
                   {QStringLiteral("Cms"), v.cms, 1e-3, QStringLiteral("мм/Н")},
                   {QStringLiteral("Rms"), v.rms, 1, QStringLiteral("кг/с")},
                   {QStringLiteral("Bl"), v.bl, 1, QStringLiteral("Тл·м")},
                   {QStringLiteral("η0"), v.eta0, 1e-2, QStringLiteral("%")},
                   {QStringLiteral("SPL 1 Вт/1 м"), v.sensitivity, 1, QStringLiteral("дБ")}});
    }
  }
  vas_->setText(vas);
  speaker_lines_ = lines.join(QLatin1Char('\n'));
}

}  // namespace ommix::gui
