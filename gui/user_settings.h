// The per-user settings that the windows keep beside the design's data files, in the toolkit's
// settings store of each program ("ommix" or "hertzo"): every key in one place, so that no two
// pieces of the windows can come to disagree on a name.
#pragma once

#include <QSettings>
#include <QString>

namespace meters::gui {

// The store of `program`.
inline QSettings UserSettings(const char* program) {
  const QString name = QString::fromLatin1(program);
  return QSettings(name, name);
}

// The main window's choice of "Точные показания" (bool, off when not set).
inline const QString kPreciseKey = QStringLiteral("precise");
// The sound card chosen last, by the name --device takes (text; none for the default).
inline const QString kSoundCardKey = QStringLiteral("device");
// The device names chosen last, most recent first, simulated devices and recordings included
// (a list of texts; WithRecentDevice).
inline const QString kSoundCardHistoryKey = QStringLiteral("device_history");
// The details window's frame where it was last closed (QWidget::saveGeometry).
inline const QString kDetailsGeometryKey = QStringLiteral("details/geometry");
// The frequency meter's details: the reference frequency the card's clock is measured against,
// as typed (text; empty for none), and the channel it is fed to (int: 0 left, 1 right).
inline const QString kReferenceFrequencyKey = QStringLiteral("details/reference_frequency");
inline const QString kReferenceChannelKey = QStringLiteral("details/reference_channel");
// The R,C,L meter's details: the equivalent circuit ("auto", "series" or "parallel"; auto when
// not set).
inline const QString kDetailsCircuitKey = QStringLiteral("details/circuit");
// Its bench group ("Разбраковка"): shown (bool, off when not set), the nominal as typed (text;
// empty for the nearest standard value), the tolerance in % as typed (text) and the readings
// averaged (int, 1 to 100).
inline const QString kBenchShownKey = QStringLiteral("details/bench");
inline const QString kBenchNominalKey = QStringLiteral("details/bench_nominal");
inline const QString kBenchToleranceKey = QStringLiteral("details/bench_tolerance");
inline const QString kBenchAveragedKey = QStringLiteral("details/bench_averaged");
// The R,C,L meter's impedance sweep window: its frame where it was last closed, the sweep's
// span in Hz and points (int), the fast sweep (bool) and the quantities shown (int: 0 |Z| and
// phase, 1 R and X, 2 the series equivalent, 3 the parallel one).
inline const QString kSweepGeometryKey = QStringLiteral("sweep/geometry");
inline const QString kSweepFromKey = QStringLiteral("sweep/from");
inline const QString kSweepToKey = QStringLiteral("sweep/to");
inline const QString kSweepPointsKey = QStringLiteral("sweep/points");
inline const QString kSweepAveragesKey = QStringLiteral("sweep/averages");
inline const QString kSweepFastKey = QStringLiteral("sweep/fast");
inline const QString kSweepViewKey = QStringLiteral("sweep/view");
// Its Vas group: the method (int: 0 an added mass, 1 a closed box), the mass in g, the box's
// volume in l and the cone's diameter in mm (double).
inline const QString kSweepVasMethodKey = QStringLiteral("sweep/vas_method");
inline const QString kSweepVasMassKey = QStringLiteral("sweep/vas_mass_g");
inline const QString kSweepVasVolumeKey = QStringLiteral("sweep/vas_volume_l");
inline const QString kSweepVasDiameterKey = QStringLiteral("sweep/vas_diameter_mm");

}  // namespace meters::gui
