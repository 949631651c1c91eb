/*
 * Shows every reading the sample store knows in a tickable list, draws the ticked ones as lines
 * over a chosen time window, and writes them to CSV. A one-second timer calls Refresh, which lists
 * newly seen readings unticked and then calls Draw; ticking an item or choosing a span also ends
 * in Draw. Draw alone keeps the chart in step with the store. It drops lines and value axes that
 * no ticked reading needs, makes the missing ones, refills the points, puts the time axis on round
 * ticks, marks alarms on a hidden 0..1 axis and rebuilds the HTML legend. The read-back methods
 * report what Draw left on the chart and labels.
 */
#include "gui/plot_panel.h"

#include <QBrush>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPen>
#include <QPushButton>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <set>

#include "console/texts.h"
#include "gui/bindings.h"

namespace omt::gui {
namespace {

// Each list item keeps its reading's id under this role; Refresh, SetTicked and Ticked match items
// to store ids through it.
constexpr int kIdRole = Qt::UserRole + 1;
// More points than a chart this wide can show only cost time: longer spans are thinned.
constexpr size_t kMaxPointsDrawn = 2400;

struct SpanChoice {
  const char* text;
  std::chrono::minutes span;
};
// The combo box's rows follow this order, so an index is a span. SetSpan and ExportTo look a span
// up here by equality; a span not in the table leaves the box as it is and is named in minutes.
constexpr SpanChoice kSpans[] = {{"10 minutes", std::chrono::minutes(10)},
                                 {"30 minutes", std::chrono::minutes(30)},
                                 {"1 hour", std::chrono::minutes(60)},
                                 {"6 hours", std::chrono::minutes(360)},
                                 {"24 hours", std::chrono::minutes(1440)}};

// Samples carry steady-clock times; the store turns them into wall time, so points, ticks and
// alarm marks share one scale of milliseconds since the epoch.
qint64 WallMs(const records::SampleStore& s, int64_t steadyMs) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(s.WallTimeOf(steadyMs).time_since_epoch()).count();
}

// Down (or up) to a multiple of `step` on the local clock, so ticks read 10:42:00 and not 10:41:37.
qint64 OnLocalStep(qint64 ms, qint64 step, bool up) {
  const qint64 offset = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc()) * 1000;
  const qint64 local = ms + offset;
  // Integer division truncates toward zero, so for a negative local time the result lands above
  // it; the next line steps it back down.
  qint64 at = local / step * step;
  if (at > local) at -= step;
  // Example with a step of 60000: a local 10:41:37 gives 10:41:00, or 10:42:00 when rounding up.
  // An exact multiple stays put either way, and the offset is then taken off again to return epoch
  // milliseconds.
  if (up && at < local) at += step;
  return at - offset;
}

// Non-breaking spaces keep the wrapping legend from splitting a name; LegendText turns them back
// into plain spaces.
QString Escaped(const std::string& s) { return ToQt(s).toHtmlEscaped().replace(' ', "&nbsp;"); }

}  // namespace

PlotPanel::PlotPanel(records::SampleStore& samples, QWidget* parent) : QWidget(parent), samples_(samples) {
  setWindowTitle("Readings");
  list_ = new QListWidget;
  list_->setMinimumWidth(220);
  spanBox_ = new QComboBox;
  for (const auto& c : kSpans) spanBox_->addItem(c.text);
  export_ = new QPushButton("Export CSV");

  chart_ = new QChart;
  // The chart's own legend cuts long names short; the panel's wraps between entries instead.
  chart_->legend()->hide();
  x_ = new QDateTimeAxis;
  x_->setFormat("HH:mm:ss");
  x_->setTitleText("time");
  // This axis stays at 0..1 and hidden, so the alarm marks at 0.96 sit near the top of the plot
  // whatever the readings' values are.
  y_ = new QValueAxis;
  y_->setRange(0, 1);
  chart_->addAxis(x_, Qt::AlignBottom);
  chart_->addAxis(y_, Qt::AlignLeft);
  y_->setVisible(false);
  raised_ = new QScatterSeries;
  raised_->setName("alarm raised");
  raised_->setColor(QColor(220, 40, 40));
  raised_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  raised_->setMarkerSize(9);
  cleared_ = new QScatterSeries;
  cleared_->setName("alarm cleared");
  cleared_->setColor(QColor(40, 160, 60));
  cleared_->setMarkerSize(9);
  // The alarm series attach only to the time axis and the hidden one; Draw's axis handling walks
  // just the reading lines and leaves these alone.
  for (QScatterSeries* s : {raised_, cleared_}) {
    chart_->addSeries(s);
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  view_ = new QChartView(chart_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(520, 320);
  legend_ = new QLabel;
  legend_->setWordWrap(true);
  legend_->setTextFormat(Qt::RichText);
  note_ = new QLabel;
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* right = new QWidget;
  auto* rightBox = new QVBoxLayout(right);
  rightBox->setContentsMargins(0, 0, 0, 0);
  rightBox->addWidget(view_, 1);
  rightBox->addWidget(legend_);

  auto* left = new QWidget;
  auto* leftBox = new QVBoxLayout(left);
  leftBox->setContentsMargins(0, 0, 0, 0);
  leftBox->addWidget(new QLabel("Readings (tick to plot):"));
  leftBox->addWidget(list_, 1);
  auto* spanRow = new QHBoxLayout;
  spanRow->addWidget(new QLabel("Time window:"));
  spanRow->addWidget(spanBox_, 1);
  leftBox->addLayout(spanRow);
  leftBox->addWidget(export_);
  leftBox->addWidget(note_);
  auto* split = new QSplitter;
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  auto* box = new QVBoxLayout(this);
  box->addWidget(split);
  resize(900, 480);

  connect(list_, &QListWidget::itemChanged, this, [this] { Draw(); });
  // The index is checked because currentIndexChanged can report -1, which would read outside
  // kSpans.
  connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(std::size(kSpans))) SetSpan(kSpans[i].span);
  });
  connect(export_, &QPushButton::clicked, this, [this] { ExportClicked(); });
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_.start(1000);
  // Fills the list and chart at once instead of after the first tick.
  Refresh();
}

// The box is only moved when the clamped span is in the table and not already shown. Moving it
// re-enters through the index handler with the same span, which finds the index current and draws,
// so Draw then runs twice.
void PlotPanel::SetSpan(std::chrono::milliseconds span) {
  span_ = records::ClampPlotWindow(span);
  for (int i = 0; i < static_cast<int>(std::size(kSpans)); ++i)
    if (kSpans[i].span == span_ && spanBox_->currentIndex() != i) spanBox_->setCurrentIndex(i);
  Draw();
}

void PlotPanel::Refresh() {
  std::set<uint16_t> listed;
  // Ids already listed are skipped below, so each reading gets exactly one item. Items are never
  // removed, so an id the store no longer reports stays in the list.
  for (int i = 0; i < list_->count(); ++i) listed.insert(static_cast<uint16_t>(list_->item(i)->data(kIdRole).toUInt()));
  // Without the blocker, each new item's check state would fire itemChanged and a Draw; one Draw
  // runs at the end instead.
  const QSignalBlocker quiet(list_);
  for (uint16_t id : samples_.Ids()) {
    if (listed.count(id)) continue;
    auto* item = new QListWidgetItem(ToQt(records::ColumnTitle(id, samples_.NameOf(id), samples_.UnitOf(id))));
    item->setData(kIdRole, id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list_->addItem(item);
  }
  Draw();
}

// setCheckState fires itemChanged, so each change redraws through the constructor's connection. An
// id that is not listed changes nothing.
void PlotPanel::SetTicked(uint16_t id, bool on) {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kIdRole).toUInt() == id) list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

std::vector<uint16_t> PlotPanel::Ticked() const {
  std::vector<uint16_t> ids;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked)
      ids.push_back(static_cast<uint16_t>(list_->item(i)->data(kIdRole).toUInt()));
  return ids;
}

// Lines of readings no longer ticked are taken off the chart and deleted first, so series_ then
// holds only ticked ids.
void PlotPanel::Draw() {
  const std::vector<uint16_t> ticked = Ticked();
  for (auto it = series_.begin(); it != series_.end();) {
    if (std::find(ticked.begin(), ticked.end(), it->first) != ticked.end()) {
      ++it;
      continue;
    }
    chart_->removeSeries(it->second);
    delete it->second;
    it = series_.erase(it);
  }

  const int64_t now = samples_.NowMs();
  // This is lowered to the oldest plotted sample's time and decides where the time axis begins.
  int64_t first = now;
  // A range starts inverted, so the first value sets both ends. It stays inverted when every value
  // of a unit is NaN, which the scale step treats as no data.
  struct Range {
    double lo = INFINITY, hi = -INFINITY;
  };
  // Keyed by unit: readings that share a unit widen one range and share one axis.
  std::map<std::string, Range> ranges;
  std::vector<std::string> units;  // in the order the readings were ticked
  for (uint16_t id : ticked) {
    // A new id inserts a null pointer here, which the next lines replace with a new line attached
    // to the time axis.
    QLineSeries*& s = series_[id];
    if (!s) {
      s = new QLineSeries;
      s->setName(ToQt(records::ColumnTitle(id, samples_.NameOf(id), samples_.UnitOf(id))));
      chart_->addSeries(s);
      s->attachAxis(x_);
    }
    const auto readings = samples_.Window(id, span_);
    // Thinning, for example: 5000 readings give (5000 + 2399) / 2400 = 3, so every third one is
    // drawn, 1667 points. With 2400 or fewer the step is 1.
    const size_t step =
        readings.size() > kMaxPointsDrawn ? (readings.size() + kMaxPointsDrawn - 1) / kMaxPointsDrawn : 1;
    const std::string unit = samples_.UnitOf(id);
    Range& range = ranges[unit];
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(readings.size() / step + 1));
    for (size_t i = 0; i < readings.size(); i += step) {
      const auto& r = readings[i];
      // A NaN reading adds no point and moves neither the range nor the first time; the line joins
      // its neighbours across it.
      if (std::isnan(r.value)) continue;
      points.append(QPointF(static_cast<double>(WallMs(samples_, r.ms)), r.value));
      range.lo = std::min(range.lo, r.value);
      range.hi = std::max(range.hi, r.value);
      first = std::min(first, r.ms);
    }
    s->replace(points);
    if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  }

  // One value axis per unit, alternating sides, each with ticks at round values.
  for (size_t i = 0; i < units.size(); ++i) {
    // An axis is made the first time its unit is seen. Its side is fixed then by the unit's place
    // in tick order (first left, second right, and so on) and kept while the unit stays in use.
    QValueAxis*& axis = axes_[units[i]];
    if (!axis) {
      axis = new QValueAxis;
      axis->setTitleText(ToQt(units[i]));
      axis->setTickType(QValueAxis::TicksDynamic);
      chart_->addAxis(axis, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    const Range& r = ranges[units[i]];
    // A unit with no finite value gets a 0..1 scale rather than an empty range.
    const records::AxisScale scale = r.lo <= r.hi ? records::RoundScale(r.lo, r.hi) : records::RoundScale(0, 1);
    axis->setRange(scale.min, scale.max);
    axis->setTickAnchor(scale.min);
    axis->setTickInterval(scale.step);
    // Builds a printf-style format, e.g. "%.2f" for two decimals.
    axis->setLabelFormat(QString("%.%1f").arg(scale.decimals));
  }
  // Each line keeps the time axis and its own unit's axis and drops any other. This runs before
  // unused axes are deleted below, so no line is left attached to a deleted axis.
  for (uint16_t id : ticked) {
    QLineSeries* s = series_[id];
    QValueAxis* mine = axes_[samples_.UnitOf(id)];
    for (QAbstractAxis* a : s->attachedAxes())
      if (a != x_ && a != mine) s->detachAxis(a);
    if (!s->attachedAxes().contains(mine)) s->attachAxis(mine);
  }
  for (auto it = axes_.begin(); it != axes_.end();) {
    if (std::find(units.begin(), units.end(), it->first) != units.end()) {
      ++it;
      continue;
    }
    chart_->removeAxis(it->second);
    delete it->second;
    it = axes_.erase(it);
  }

  // The time axis begins with the first sample while there is less than a window of them, and
  // both its ends sit on a round tick.
  const int64_t from = std::max(now - static_cast<int64_t>(span_.count()), std::min(first, now - 60000));
  const qint64 wallFrom = WallMs(samples_, from), wallTo = WallMs(samples_, now);
  timeStepMs_ = records::RoundTimeStepMs(wallTo - wallFrom);
  const qint64 tickFrom = OnLocalStep(wallFrom, timeStepMs_, false);
  // The end is at least one step past the start, so the range never collapses. The tick count is
  // the number of steps plus one, e.g. 0..300000 with a 60000 step gives 6 ticks.
  const qint64 tickTo = std::max(OnLocalStep(wallTo, timeStepMs_, true), tickFrom + timeStepMs_);
  x_->setRange(QDateTime::fromMSecsSinceEpoch(tickFrom), QDateTime::fromMSecsSinceEpoch(tickTo));
  x_->setTickCount(static_cast<int>((tickTo - tickFrom) / timeStepMs_) + 1);
  // From one-minute steps up, seconds would always read :00, so they are dropped.
  x_->setFormat(timeStepMs_ >= 60000 ? "HH:mm" : "HH:mm:ss");

  QList<QPointF> up, down;
  // Only alarm changes inside the shown time range are marked; raised ones go to the red squares,
  // cleared ones to the green circles.
  for (const auto& m : samples_.Alarms(from, now))
    (m.raised ? up : down).append(QPointF(static_cast<double>(WallMs(samples_, m.ms)), 0.96));
  raised_->replace(up);
  cleared_->replace(down);

  // The legend: every entry whole in its line's colour; lines break only between entries.
  QStringList entries;
  // Each line's entry takes the colour the chart gave that line, so the legend matches what is
  // drawn.
  for (uint16_t id : ticked) {
    const QLineSeries* s = series_[id];
    entries << QString("<span style=\"color:%1\"><b>&#8212;&nbsp;%2</b></span>")
                   .arg(s->color().name(), Escaped(FromQt(s->name())));
  }
  // Alarm entries appear only while at least one mark of that kind is drawn.
  if (!up.isEmpty())
    entries << QString("<span style=\"color:%1\">&#9632;&nbsp;alarm&nbsp;raised</span>").arg(raised_->color().name());
  if (!down.isEmpty())
    entries << QString("<span style=\"color:%1\">&#9679;&nbsp;alarm&nbsp;cleared</span>").arg(cleared_->color().name());
  // The plain space in the separator is the only place the label may wrap; LegendText turns the
  // whole three-character separator into " | ".
  legend_->setText(entries.join(" &nbsp; "));
}

// With nothing ticked every reading in the store is written. The rows cover the last span_ up to
// now, and the store's message comes back: empty on success.
QString PlotPanel::ExportCsv(const QString& path) const {
  std::vector<uint16_t> ids = Ticked();
  if (ids.empty()) ids = samples_.Ids();
  const int64_t now = samples_.NowMs();
  const std::string why = samples_.SaveCsv(FromQt(path), ids, now - static_cast<int64_t>(span_.count()), now);
  return ToQt(why);
}

QString PlotPanel::ExportTo(const QString& path) {
  const QString why = ExportCsv(path);
  if (!why.isEmpty()) {
    const std::string said = console::Text(Msg::CsvNotWritten, {path.toStdString(), why.toStdString()});
    note_->setText(ToQt(said));
    if (onOutcome) onOutcome(said);
    return why;
  }
  // Counts the same way ExportCsv chose its ids, so the message names the number of readings
  // actually written.
  const size_t count = Ticked().empty() ? samples_.Ids().size() : Ticked().size();
  QString span = QString::number(std::chrono::duration_cast<std::chrono::minutes>(span_).count()) + " minutes";
  for (const auto& c : kSpans)
    if (c.span == span_) span = c.text;
  const std::string said = console::Text(count == 1 ? Msg::CsvWrittenOne : Msg::CsvWrittenMany,
                                         {path.toStdString(), std::to_string(count), span.toStdString()});
  note_->setText(ToQt(said));
  if (onOutcome) onOutcome(said);
  return why;
}

void PlotPanel::ExportClicked() {
  const QString path = QFileDialog::getSaveFileName(this, "Export CSV", "readings.csv", "CSV file (*.csv)");
  // An empty path means the operator cancelled the dialog; nothing is written or reported.
  if (path.isEmpty()) return;
  const QString why = ExportTo(path);
  if (!why.isEmpty())
    QMessageBox::warning(this, ToQt(console::Text(Msg::CaptionExportCsv)),
                         ToQt(console::Text(Msg::ExportCannotWrite, {path.toStdString(), why.toStdString()})));
}

// Counts points after thinning and after NaN readings were skipped, not readings in the store; it
// is 0 for a reading that is not ticked.
int PlotPanel::PointsOf(uint16_t id) const {
  auto it = series_.find(id);
  return it == series_.end() ? 0 : static_cast<int>(it->second->count());
}

std::vector<double> PlotPanel::ValuesOf(uint16_t id) const {
  std::vector<double> out;
  auto it = series_.find(id);
  if (it == series_.end()) return out;
  for (const QPointF& p : it->second->points()) out.push_back(p.y());
  return out;
}

int PlotPanel::AlarmMarks() const { return static_cast<int>(raised_->count() + cleared_->count()); }

// Titles come in the map's order of unit strings, not in the order of the axes' sides.
QString PlotPanel::AxisTitle() const {
  QStringList titles;
  for (const auto& [unit, axis] : axes_) titles << axis->titleText();
  return titles.join(", ");
}

std::vector<PlotPanel::AxisView> PlotPanel::ValueAxes() const {
  std::vector<AxisView> out;
  for (const auto& [unit, axis] : axes_)
    out.push_back(
        {axis->titleText(), axis->min(), axis->max(), axis->tickInterval(), axis->alignment() == Qt::AlignLeft});
  return out;
}

// Both ends are the round ticks Draw chose, not the first or last sample's time.
qint64 PlotPanel::TimeFrom() const { return x_->min().toMSecsSinceEpoch(); }
qint64 PlotPanel::TimeTo() const { return x_->max().toMSecsSinceEpoch(); }

QString PlotPanel::LegendText() const {
  QTextDocument doc;
  doc.setHtml(legend_->text());
  // The HTML is parsed to plain text, non-breaking spaces become spaces, and the three spaces of
  // each separator become " | ".
  return doc.toPlainText().replace(QChar(0xA0), ' ').replace("   ", " | ");
}

QString PlotPanel::Note() const { return note_->text(); }

}  // namespace omt::gui
