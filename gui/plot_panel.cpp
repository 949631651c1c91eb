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

#include "gui/bindings.h"

namespace omt::gui {
namespace {

constexpr int kIdRole = Qt::UserRole + 1;
// More points than a chart this wide can show only cost time: longer spans are thinned.
constexpr size_t kMaxPointsDrawn = 2400;

struct SpanChoice {
  const char* text;
  std::chrono::minutes span;
};
constexpr SpanChoice kSpans[] = {{"10 minutes", std::chrono::minutes(10)},
                                 {"30 minutes", std::chrono::minutes(30)},
                                 {"1 hour", std::chrono::minutes(60)},
                                 {"6 hours", std::chrono::minutes(360)},
                                 {"24 hours", std::chrono::minutes(1440)}};

qint64 WallMs(const records::SampleStore& s, int64_t steadyMs) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(s.WallTimeOf(steadyMs).time_since_epoch()).count();
}

}  // namespace

PlotPanel::PlotPanel(records::SampleStore& samples, QWidget* parent) : QWidget(parent), samples_(samples) {
  setWindowTitle("Readings");
  list_ = new QListWidget;
  list_->setMinimumWidth(220);
  spanBox_ = new QComboBox;
  for (const auto& c : kSpans) spanBox_->addItem(c.text);
  export_ = new QPushButton("Export CSV");

  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  x_ = new QDateTimeAxis;
  x_->setFormat("HH:mm:ss");
  x_->setTitleText("time");
  y_ = new QValueAxis;
  chart_->addAxis(x_, Qt::AlignBottom);
  chart_->addAxis(y_, Qt::AlignLeft);
  raised_ = new QScatterSeries;
  raised_->setName("alarm raised");
  raised_->setColor(QColor(220, 40, 40));
  raised_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  raised_->setMarkerSize(9);
  cleared_ = new QScatterSeries;
  cleared_->setName("alarm cleared");
  cleared_->setColor(QColor(40, 160, 60));
  cleared_->setMarkerSize(9);
  for (QScatterSeries* s : {raised_, cleared_}) {
    chart_->addSeries(s);
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  view_ = new QChartView(chart_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(520, 320);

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
  auto* split = new QSplitter;
  split->addWidget(left);
  split->addWidget(view_);
  split->setStretchFactor(1, 1);
  auto* box = new QVBoxLayout(this);
  box->addWidget(split);
  resize(900, 480);

  connect(list_, &QListWidget::itemChanged, this, [this] { Draw(); });
  connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(std::size(kSpans))) SetSpan(kSpans[i].span);
  });
  connect(export_, &QPushButton::clicked, this, [this] { ExportClicked(); });
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_.start(1000);
  Refresh();
}

void PlotPanel::SetSpan(std::chrono::milliseconds span) {
  span_ = records::ClampPlotWindow(span);
  for (int i = 0; i < static_cast<int>(std::size(kSpans)); ++i)
    if (kSpans[i].span == span_ && spanBox_->currentIndex() != i) spanBox_->setCurrentIndex(i);
  Draw();
}

void PlotPanel::Refresh() {
  std::set<uint16_t> listed;
  for (int i = 0; i < list_->count(); ++i) listed.insert(static_cast<uint16_t>(list_->item(i)->data(kIdRole).toUInt()));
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
  int64_t first = now;
  double lo = INFINITY, hi = -INFINITY;
  std::vector<std::string> units;
  for (uint16_t id : ticked) {
    QLineSeries*& s = series_[id];
    if (!s) {
      s = new QLineSeries;
      s->setName(ToQt(records::ColumnTitle(id, samples_.NameOf(id), samples_.UnitOf(id))));
      chart_->addSeries(s);
      s->attachAxis(x_);
      s->attachAxis(y_);
    }
    const auto readings = samples_.Window(id, span_);
    const size_t step =
        readings.size() > kMaxPointsDrawn ? (readings.size() + kMaxPointsDrawn - 1) / kMaxPointsDrawn : 1;
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(readings.size() / step + 1));
    for (size_t i = 0; i < readings.size(); i += step) {
      const auto& r = readings[i];
      if (std::isnan(r.value)) continue;
      points.append(QPointF(static_cast<double>(WallMs(samples_, r.ms)), r.value));
      lo = std::min(lo, r.value);
      hi = std::max(hi, r.value);
      first = std::min(first, r.ms);
    }
    s->replace(points);
    const std::string unit = samples_.UnitOf(id);
    if (!unit.empty() && std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  }
  if (!(lo <= hi)) lo = 0, hi = 1;
  const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(1.0, std::fabs(hi) * 0.05);
  y_->setRange(lo - pad, hi + pad);
  std::string title;
  for (const auto& u : units) title += (title.empty() ? "" : ", ") + u;
  y_->setTitleText(ToQt(title));

  // The axis begins with the first sample while there is less than a window of them.
  const int64_t from = std::max(now - static_cast<int64_t>(span_.count()), std::min(first, now - 60000));
  x_->setRange(QDateTime::fromMSecsSinceEpoch(WallMs(samples_, from)),
               QDateTime::fromMSecsSinceEpoch(WallMs(samples_, now)));
  QList<QPointF> up, down;
  for (const auto& m : samples_.Alarms(from, now))
    (m.raised ? up : down).append(QPointF(static_cast<double>(WallMs(samples_, m.ms)), hi + pad * 0.5));
  raised_->replace(up);
  cleared_->replace(down);
}

QString PlotPanel::ExportCsv(const QString& path) const {
  std::vector<uint16_t> ids = Ticked();
  if (ids.empty()) ids = samples_.Ids();
  const int64_t now = samples_.NowMs();
  const std::string why = samples_.SaveCsv(FromQt(path), ids, now - static_cast<int64_t>(span_.count()), now);
  return ToQt(why);
}

void PlotPanel::ExportClicked() {
  const QString path = QFileDialog::getSaveFileName(this, "Export CSV", "readings.csv", "CSV file (*.csv)");
  if (path.isEmpty()) return;
  const QString why = ExportCsv(path);
  if (!why.isEmpty()) QMessageBox::warning(this, "Export CSV", "Cannot write " + path + ": " + why);
}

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

QString PlotPanel::AxisTitle() const { return y_->titleText(); }

}  // namespace omt::gui
