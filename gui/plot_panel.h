#pragma once
// The readings over time: the operator ticks readings and sees them drawn against the clock
// while the continuous query runs, one value axis per unit, ticks at round values and times,
// a legend that shows every name whole, and alarm changes marked. The
// samples live in the core (records::SampleStore); the panel only draws what it finds there,
// once a second, on the GUI thread.
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/samples.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QDateTimeAxis;
class QLineSeries;
class QListWidget;
class QPushButton;
class QScatterSeries;
class QValueAxis;

namespace omt::gui {

class PlotPanel : public QWidget {
 public:
  explicit PlotPanel(records::SampleStore& samples, QWidget* parent = nullptr);

  // Takes what the store holds now: new readings join the list, ticked ones are drawn.
  void Refresh();
  void SetTicked(uint16_t id, bool on);
  std::vector<uint16_t> Ticked() const;
  void SetSpan(std::chrono::milliseconds span);  // clamped to 10 minutes .. 24 hours
  std::chrono::milliseconds Span() const { return span_; }
  // Writes the ticked readings (all listed ones when none is ticked) over the shown span.
  QString ExportCsv(const QString& path) const;  // "" or why not
  // The same, and the panel says under its button where the file went (or why not).
  QString ExportTo(const QString& path);
  // Told how each export ended (the window's status bar keeps it).
  std::function<void(const std::string&)> onOutcome;

  // What is drawn, for tests: the points of a reading's line, the alarm marks.
  int PointsOf(uint16_t id) const;
  std::vector<double> ValuesOf(uint16_t id) const;
  int AlarmMarks() const;
  QString AxisTitle() const;  // the value axes' titles, ", " between
  struct AxisView {
    QString title;
    double min, max, step;
    bool left;
  };
  std::vector<AxisView> ValueAxes() const;
  // The time axis: its ends (ms since the epoch) and the step between its ticks.
  qint64 TimeFrom() const;
  qint64 TimeTo() const;
  qint64 TimeStep() const { return timeStepMs_; }
  QString LegendText() const;  // the entries as drawn, " | " between
  QString Note() const;        // what the panel said last (an export)

 private:
  void ExportClicked();
  void Draw();

  records::SampleStore& samples_;
  std::chrono::milliseconds span_ = records::kMinPlotWindow;
  QListWidget* list_;
  QComboBox* spanBox_;
  QPushButton* export_;
  QChartView* view_;
  QChart* chart_;
  QDateTimeAxis* x_;
  QValueAxis* y_;                            // hidden: holds the alarm marks at the top
  std::map<std::string, QValueAxis*> axes_;  // one per unit of the ticked readings
  QLabel* legend_;
  QLabel* note_;
  qint64 timeStepMs_ = 0;
  QScatterSeries* raised_;
  QScatterSeries* cleared_;
  std::map<uint16_t, QLineSeries*> series_;
  QTimer timer_;
};

}  // namespace omt::gui
