// The channel strip: filling it with 200 services with logos (live TV
// refills it at every zap), then 200 single logo updates. Anchor: a plain
// QListWidget given the same logos, scaled the same way, and titles, then
// 200 setIcon calls.
#include "ratio_reporter.h"

#include "strip_fakes.h"

#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QListWidget>

#include <cstdlib>
#include <memory>
#include <vector>

using orvane_test::FakeStripList;
using orvane_test::fakeLogo;

namespace {

// Ours: the tile logo box of the default theme.
const QSize kLogoBox(100, 56);

// The list, logos and bar that the benchmarks share. The list is filled before the bar receives
// it, and the bar is laid out at 1920 by 100 first. The logo vectors and titles share one index,
// so entry i of each belongs to the list's object i.
struct Strip {
    Strip()
    {
        const int count = zemta_bench::full_or_smoke(200, 20);
        for (int i = 0; i < count; ++i) {
            logos.push_back(fakeLogo(i));
            // Numbers from 1000 up cannot meet those of the first set, which stay below 200.
            updated.push_back(fakeLogo(i + 1000));
            titles << QStringLiteral("Channel %1").arg(i + 1);
            list.add(i + 1, titles.last(), logos.back());
        }
        bar = std::make_unique<MediaObjectBar>();
        scene.addItem(bar.get());
        bar->resize(1920, 100);
        bar->createLayout();
        bar->setVisible(true);
        bar->setMediaList(&list);
    }
    ~Strip()
    {
        // A scene deletes the items it still holds. Taking the bar out first leaves the unique_ptr
        // as its only owner, so it is deleted once.
        scene.removeItem(bar.get());
        bar.reset();
    }
    std::vector<QPixmap> logos;
    std::vector<QPixmap> updated;
    QStringList titles;
    FakeStripList list;
    QGraphicsScene scene;
    std::unique_ptr<MediaObjectBar> bar;
};

// Built at first use, gone before the application object.
std::unique_ptr<Strip> &stripHolder()
{
    static std::unique_ptr<Strip> held;
    return held;
}

// Callers fetch this before their timed loop, so building the strip is not measured. Later
// benchmarks get the same object, with whatever logos the earlier ones left in it.
Strip &strip()
{
    if (!stripHolder())
        stripHolder() = std::make_unique<Strip>();
    return *stripHolder();
}

QPixmap scaledAsOurs(const QPixmap &logo)
{
    // The result fits inside the box without distortion: a 200x100 logo becomes 100x50, a square
    // one 56x56.
    return logo.scaled(kLogoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void fillOurs(benchmark::State &state)
{
    Strip &s = strip();
    for (auto _ : state)
        emit s.list.signal_listUpdated(&s.list);
    if (s.bar->listWidget()->count() != static_cast<int>(s.logos.size()))
        std::abort();
}

void fillListWidget(benchmark::State &state)
{
    Strip &s = strip();
    QListWidget widget;
    widget.setViewMode(QListView::IconMode);
    widget.setFlow(QListView::LeftToRight);
    widget.setIconSize(kLogoBox);
    for (auto _ : state) {
        // Deletes the previous pass's items, which the widget owns, so this cost is part of each
        // timed fill.
        widget.clear();
        for (size_t i = 0; i < s.logos.size(); ++i)
            widget.addItem(new QListWidgetItem(QIcon(scaledAsOurs(s.logos[i])), s.titles.at(static_cast<int>(i))));
    }
    if (widget.count() != static_cast<int>(s.logos.size()))
        std::abort();
}

void updatesOurs(benchmark::State &state)
{
    Strip &s = strip();
    // Fills the bar before timing, so the loop measures logo changes and not a first fill.
    emit s.list.signal_listUpdated(&s.list);
    bool flip = false;
    for (auto _ : state) {
        // Alternates the two sets, so that each pass hands every object a logo from the other set
        // than the pass before. One iteration is a whole pass over the list, not a single update.
        flip = !flip;
        for (int i = 0; i < s.list.count(); ++i)
            s.list.setObjectLogo(s.list.getObject(i), flip ? s.updated[i] : s.logos[i]);
    }
}

void updatesListWidget(benchmark::State &state)
{
    Strip &s = strip();
    QListWidget widget;
    widget.setViewMode(QListView::IconMode);
    widget.setIconSize(kLogoBox);
    for (size_t i = 0; i < s.logos.size(); ++i)
        widget.addItem(new QListWidgetItem(QIcon(scaledAsOurs(s.logos[i])), s.titles.at(static_cast<int>(i))));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        for (int i = 0; i < widget.count(); ++i)
            widget.item(i)->setIcon(QIcon(scaledAsOurs(flip ? s.updated[i] : s.logos[i])));
    }
}

} // namespace

BENCHMARK(fillOurs)->Name("fill/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(fillListWidget)->Name("fill/qlistwidget")->Unit(benchmark::kMillisecond);
BENCHMARK(updatesOurs)->Name("logo_updates/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(updatesListWidget)->Name("logo_updates/qlistwidget")->Unit(benchmark::kMillisecond);

// Under the sanitizers, the leaks of Qt's offscreen plug-in are known and
// not ours; matching them needs full stacks.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// The sanitizer runtime finds this function by its name and nothing here calls it, hence the C
// linkage and the attributes that keep it visible. The suppression file's path is joined in as a
// string literal.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "suppressions=" ORVANE_TEST_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char **argv)
{
    // Must precede the QApplication, whose constructor picks the platform plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Theme and screen size are set before the benchmarks run, because the first of them builds
    // the bar.
    VariableHandler::instance()->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"),
                                             QStringLiteral(ORVANE_THEME), true);
    ScreenGeometryUtils::setScreenSize(QSize(1920, 1080));
    const int result = zemta_bench::run_with_ratios(argc, argv);
    // Left to static destruction, the strip would outlive app, and its pixmaps and graphics items
    // need the application object. It also goes before the theme handlers are destroyed.
    stripHolder().reset();
    ThemeHandler::destroyAll();
    return result;
}
