// Clip pictures through the catalogue's resource cache and a loopback
// server. The cache is process-wide: ctest runs each test in its own process.
#include "orvanetv/clip_object.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"
#include "loopback_http_server.h"
#include "strip_fakes.h"

#include <vimbal/resource.h>
#include <vimbal/resource_loader.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using namespace orvane_test;

namespace {

// Gives every picture in these tests its own size (64x36, 48x27, 20x10), so getLogo().size() alone
// tells which one arrived. The result is a std::string because the server takes its answer body in
// that form.
std::string pngBytes(QSize size)
{
    return orvane_test::solidPng(size, Qt::darkCyan, QImage::Format_RGB32).toStdString();
}

class ClipPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        registerModelPointers();
        // The cache directory lies inside this test's scratch folder and is set before any clip
        // asks for a picture.
        Resource::setWorkingDirectory(folder.file("cache").toStdString());
        playlist.role = PlaylistObject::ROLE_RELATED;
    }
    // A clip of the playlist with these picture addresses.
    ClipObject *addClip(int id, const std::string &preview, const std::string &thumbnail)
    {
        // The clip is handed a raw pointer to this item. Holding the items by unique_ptr keeps
        // their addresses fixed when the vector grows.
        items.push_back(std::make_unique<FakeClip>(id, "clip"));
        // An empty address leaves the property out altogether instead of storing an empty string.
        if (!preview.empty())
            items.back()->propertyAdd("image:preview", preview);
        if (!thumbnail.empty())
            items.back()->propertyAdd("image:thumbnail", thumbnail);
        auto *clip = new ClipObject;
        clip->init(items.back().get(), 0);
        playlist.insertObject(clip);
        return clip;
    }
    // Members are destroyed in reverse order: the playlist goes before the items its clips were
    // initialised from, and the server and folder go last.
    ScratchFolder folder;
    LoopbackHttpServer server;
    std::vector<std::unique_ptr<FakeClip>> items;
    CountingPlaylist playlist;
};

} // namespace

TEST_F(ClipPictureTest, CachedPreviewIsAnnouncedWithoutARequest)
{
    server.setAnswer("/preview.png", 200, pngBytes(QSize(64, 36)), "Content-Type: image/png\r\n");
    QSignalSpy logos(&playlist, &MediaList::signal_logoUpdated);
    ClipObject *first = addClip(1, server.url("/preview.png"), server.url("/thumb.png"));
    first->loadLogo();
    ASSERT_TRUE(logos.wait(30000));
    EXPECT_EQ(first->getLogo().size(), QSize(64, 36));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/preview.png") << "the preview before the thumbnail";

    // Shares the first clip's address, so the picture is already in the cache and the request
    // count has to stay at 1.
    ClipObject *second = addClip(2, server.url("/preview.png"), "");
    logos.clear();
    second->loadLogo();
    // Checked without running the event loop: the signal has to come from inside loadLogo()
    // itself.
    ASSERT_EQ(logos.count(), 1) << "announced at once";
    EXPECT_EQ(logos.at(0).at(1).value<MediaObject *>(), second);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ClipPictureTest, ThumbnailOnlyClipLoadsItsThumbnail)
{
    server.setAnswer("/thumb.png", 200, pngBytes(QSize(48, 27)), "Content-Type: image/png\r\n");
    QSignalSpy logos(&playlist, &MediaList::signal_logoUpdated);
    ClipObject *clip = addClip(3, "", server.url("/thumb.png"));
    clip->loadLogo();
    EXPECT_TRUE(clip->isPictureRequested());
    // A second call while the first answer is still on its way; the request count below shows that
    // it added nothing.
    clip->loadLogo();
    ASSERT_TRUE(logos.wait(30000));
    EXPECT_EQ(clip->getLogo().size(), QSize(48, 27));
    EXPECT_EQ(server.requestCount(), 1u) << "a request in flight is not queued twice";

    // No address of its own: nothing is fetched.
    ClipObject *bare = addClip(4, "", "");
    bare->loadLogo();
    EXPECT_FALSE(bare->isPictureRequested());
}

TEST_F(ClipPictureTest, CallbackFromAnotherThreadBuildsThePixmapOnTheGuiThread)
{
    ASSERT_TRUE(folder.write("local.png", QByteArray::fromStdString(pngBytes(QSize(20, 10)))));
    Resource *resource = CeResourceLoader::getResource("file://" + folder.file("local.png").toStdString(), 0);
    ASSERT_NE(resource, nullptr);
    ClipObject *clip = addClip(5, "", "");
    bool onGuiThread = false;
    // A functor connected without a context object runs in the thread that emits the signal, so
    // this records where the announcement was made.
    QObject::connect(&playlist, &MediaList::signal_logoUpdated, [&](MediaList *, MediaObject *object) {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(object, clip);
    });
    QSignalSpy logos(&playlist, &MediaList::signal_logoUpdated);

    ResourceListener *listener = clip->createPictureListener();
    std::thread loader([&] { listener->resourceLoaded(5, resource, true); });
    // The join blocks the GUI thread, which processes no events meanwhile. The zero count below
    // therefore doesn't depend on timing.
    loader.join();
    EXPECT_EQ(logos.count(), 0) << "delivered through the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return logos.count() == 1; }, 30000));
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(clip->getLogo().size(), QSize(20, 10));

    // A clip deleted before its answer gets nothing (and nothing is touched).
    ResourceListener *orphan = clip->createPictureListener();
    // Clearing the playlist deletes the clip while its listener is still waiting, so the late
    // answer finds no clip to go to.
    playlist.clear();
    logos.clear();
    std::thread late([&] { orphan->resourceLoaded(5, resource, true); });
    late.join();
    // Drains whatever the late answer may have posted; without this the zero count would prove
    // nothing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(logos.count(), 0);
}

TEST_F(ClipPictureTest, MissingPictureIsAskedForOnceAndNeverAnnounced)
{
    server.setAnswer("/missing.png", 404, "gone");
    QSignalSpy logos(&playlist, &MediaList::signal_logoUpdated);
    ClipObject *clip = addClip(6, server.url("/missing.png"), "");
    // Tiles and rows ask at every paint.
    for (int paint = 0; paint < 10; ++paint) {
        clip->loadLogo();
        // Lets the answer come in between two paints, so calls may fall before, during and after
        // the request.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return clip->hasPictureFailed(); }, 30000));
    // The failure is known by now. Ten more paints must not try the address again, so the count
    // stays at 1.
    for (int paint = 0; paint < 10; ++paint)
        clip->loadLogo();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(logos.count(), 0);
    EXPECT_TRUE(clip->getLogo().isNull());
}
