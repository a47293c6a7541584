// The programme guide: rebuilding the grid of 30 services x 7 days of
// half-hour programmes (10 080), then painting the guide at 1920 x 1080 frame
// by frame while it scrolls one day down, row by row. Anchor: a plain
// QTableView over a QStandardItemModel of the same cells (start time and
// title), filled, scrolled and rendered the same way. Frame times are
// reported as median and 95th percentile besides the mean.
#include "ratio_reporter.h"

#include "fake_catalogue.h"

#include "orvanetv/esg_grid_builder.h"
#include "orvanetv/esg_view.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

using orvane_test::FakeBroadcastPlugin;
using orvane_test::FakeService;

namespace {

const QSize kScreen(1920, 1080);
// The anchor's rows get this height too, so a scroll value of row * 112 brings that row to the
// top. Fewer than ten full rows fit into 1080 pixels.
const int kRowHeight = 112;

int serviceCount() { return zemta_bench::full_or_smoke(30, 3); }
int dayCount() { return zemta_bench::full_or_smoke(7, 1); }

// The data all four benchmarks share. Members are destroyed in reverse order, so services goes
// before the plug-in whose services it lists.
struct Guide {
    Guide()
    {
        // A fixed time inside the first programme (00:00 to 00:30), so that the guide's clock does
        // not depend on the day of the run.
        now = QDateTime(QDate(2026, 6, 10), QTime(0, 10));
        // The lambda reads now through this, so the clock must not be asked once the Guide is
        // gone; main takes the function away right after destroying it.
        ModelClock::setNowFunction([this] { return now; });
        services.setUpdateTaskEnabled(false);
        const QDateTime first(now.date(), QTime(0, 0));
        for (int s = 0; s < serviceCount(); ++s) {
            FakeService *service = plugin.addService("Channel " + std::to_string(s + 1), s + 1);
            // 48 half hours make a day: 7 x 48 = 336 programmes per service, the last of each day
            // starting at 23:30. They follow each other without gaps.
            for (int p = 0; p < dayCount() * 48; ++p) {
                const QDateTime at = first.addSecs(p * 1800);
                service->addProgram(at, at.addSecs(1800), "Programme " + std::to_string(p));
            }
        }
        services.setServices(plugin.getServices(), 0, 0);
    }
    // Empties the list while the plug-in and its services still exist.
    ~Guide() { services.clear(); }
    QDateTime now;
    FakeBroadcastPlugin plugin;
    OvServices services;
};

// Built at first use, gone before the application object.
std::unique_ptr<Guide> &guideHolder()
{
    // Handed out by reference so that main can reset it. Left to static destruction, the Guide
    // would outlive the QApplication, which is local to main.
    static std::unique_ptr<Guide> held;
    return held;
}

Guide &guide()
{
    // The benchmarks call this before their timing loops, so the cost of building the data is in
    // no figure.
    if (!guideHolder())
        guideHolder() = std::make_unique<Guide>();
    return *guideHolder();
}

// The cells of the plain table: one column per service, the start time and
// title of each programme in its grid row.
void fillModel(QStandardItemModel &model, const ESGGridBuilder &grid, OvServices &services)
{
    // Deletes the items of the previous fill as well, so from the second iteration on the anchor's
    // rebuild time includes freeing the old cells.
    model.clear();
    model.setRowCount(grid.rowCount());
    model.setColumnCount(grid.columnCount());
    for (int column = 0; column < grid.columnCount(); ++column) {
        OvService *service = services.getServiceAt(column);
        model.setHorizontalHeaderItem(column, new QStandardItem(service->getTitle()));
        for (int row = 0; row < grid.rowCount(); ++row) {
            // A cell without a programme gets no item at all. The model owns the items that are
            // set.
            OvProgram *program = ESGGridBuilder::programOfCell(service, grid.cell(row, column));
            if (program)
                model.setItem(row, column, new QStandardItem(program->getStartTimeOfDay().toString("hh:mm") + " " +
                                                             program->getTitle()));
        }
    }
}

void rebuildOurs(benchmark::State &state)
{
    Guide &g = guide();
    ESGGridBuilder builder;
    builder.setServices(&g.services);
    for (auto _ : state)
        builder.processNow();
    // 336 rows by 30 columns in a full run, 48 by 3 in a smoke run. A grid of another size would
    // make the time meaningless, so the run stops.
    if (builder.rowCount() != dayCount() * 48 || builder.columnCount() != serviceCount())
        std::abort();
}

// The anchor's rebuild: the same cells into a fresh model.
void rebuildModel(benchmark::State &state)
{
    Guide &g = guide();
    ESGGridBuilder builder;
    builder.setServices(&g.services);
    // The grid is computed once, outside the loop: the anchor is timed for looking up and copying
    // the cells, not for working out the layout.
    builder.processNow();
    QStandardItemModel model;
    for (auto _ : state)
        fillModel(model, builder, g.services);
    if (model.rowCount() != builder.rowCount())
        std::abort();
}

// Frame times of one run, in milliseconds, as counters.
void reportFrames(benchmark::State &state, std::vector<double> frames)
{
    // Without this, the size() - 1 below would wrap around and the index would point past the end.
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    // Both are picked by index from the sorted times: of 240 frames, numbers 120 and 228; of the 3
    // frames of a smoke run, numbers 1 and 2.
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

// Calls frame with row 0, 1, ... rows - 1 and then from 0 again, one call per iteration. Each call
// is timed on its own, because the library itself reports only the mean over the iterations.
template <typename Frame>
void timeFrames(benchmark::State &state, int rows, Frame frame)
{
    std::vector<double> frames;
    int row = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(row);
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        row = (row + 1) % rows;
    }
    reportFrames(state, std::move(frames));
}

void paintOurs(benchmark::State &state)
{
    Guide &g = guide();
    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(kScreen)));
    auto *view = new ESGView;
    scene.addItem(view);
    view->setViewSize(kScreen.width(), kScreen.height());
    view->setServices(&g.services);
    view->setVisible(true);
    QTableWidget *table = view->tableWidget();
    // One image serves all frames, so its allocation is not timed.
    QImage image(kScreen, QImage::Format_RGB32);
    timeFrames(state, 48, [&](int row) {
        table->verticalScrollBar()->setValue(row * kRowHeight);
        // Done between scrolling and rendering, so the cost of bringing the newly visible rows up
        // to date counts as part of the frame.
        view->refreshVisibleRows();
        // The painter ends with the lambda; an image takes only one active painter at a time.
        QPainter painter(&image);
        scene.render(&painter);
    });
    // An empty table would paint quickly and give a flattering figure.
    if (table->item(0, 0) == nullptr)
        std::abort();
    // The scene owns the view once it is added; deleting the view while the scene still exists
    // takes it out, so it is not deleted twice.
    view->reset();
    delete view;
}

void paintTableView(benchmark::State &state)
{
    Guide &g = guide();
    ESGGridBuilder builder;
    builder.setServices(&g.services);
    builder.processNow();
    QStandardItemModel model;
    fillModel(model, builder, g.services);
    // Declared after the model, so the view is destroyed before the model it shows.
    QTableView table;
    table.setModel(&model);
    table.resize(kScreen);
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(kRowHeight);
    table.horizontalHeader()->setDefaultSectionSize(240);
    // The scroll value must count pixels here. Per item it would count rows, and frame 1 would ask
    // for row 112.
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.setWordWrap(true);
    QImage image(kScreen, QImage::Format_RGB32);
    timeFrames(state, 48, [&](int row) {
        table.verticalScrollBar()->setValue(row * kRowHeight);
        QPainter painter(&image);
        table.render(&painter);
    });
}

} // namespace

BENCHMARK(rebuildOurs)->Name("rebuild/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(rebuildModel)->Name("rebuild/qstandarditemmodel")->Unit(benchmark::kMillisecond);
// 240 frames are five passes over the 48 rows of a day. The count is fixed, so both frame
// benchmarks take the same scroll path.
BENCHMARK(paintOurs)->Name("frame/ours")->Unit(benchmark::kMillisecond)->Iterations(zemta_bench::full_or_smoke(240, 3));
BENCHMARK(paintTableView)
    ->Name("frame/qtableview")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zemta_bench::full_or_smoke(240, 3));

// Under the sanitizers, the leaks of Qt's offscreen plug-in are known and
// not ours; matching them needs full stacks.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    // The macro is a string literal that the compiler joins with its neighbours;
    // print_suppressions=0 keeps the matched entries out of the output.
    return "suppressions=" ORVANE_TEST_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char **argv)
{
    // Has to come before the QApplication, whose constructor chooses the platform plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VariableHandler::instance()->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"),
                                             QStringLiteral(ORVANE_THEME), true);
    ScreenGeometryUtils::setScreenSize(kScreen);
    ScreenGeometryUtils::setConfiguredScreenSize(kScreen.width(), kScreen.height());
    const int result = zemta_bench::run_with_ratios(argc, argv);
    // The Guide goes while the application object still exists, and the clock function that points
    // into it goes next.
    guideHolder().reset();
    ModelClock::setNowFunction(nullptr);
    ThemeHandler::destroyAll();
    return result;
}
