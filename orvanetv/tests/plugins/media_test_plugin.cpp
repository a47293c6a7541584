// Streaming, social-media and input plug-ins for the GUI bridge tests,
// loaded by the real engine through ce_init. MTP_KIND (2, 3 or 4) and
// MTP_NAME pick the plug-in a build makes. Each notifies from a thread of
// its own, as real plug-ins do, and records what the GUI asked of it.
// With ORVANE_MTP_SERVER set to a loopback address ("http://127.0.0.1:<port>")
// the plug-ins run a programme of their own for the program's journeys:
// searches answer with clips whose pictures live on that server, players
// show colour bars in an X window of their own, the social-media plug-in is
// logged in with recommenders whose pictures live there too.
#include "media_test_plugin_api.h"
#include "recording_player.h"

#include <vimbal/canvas.h>
#include <vimbal/clip.h>
#include <vimbal/input_plugin.h>
#include <vimbal/message.h>
#include <vimbal/player.h>
#include <vimbal/playlist.h>
#include <vimbal/provider.h>
#include <vimbal/recommender.h>
#include <vimbal/social_media_plugin.h>
#include <vimbal/streaming_plugin.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef MTP_X11
#include <X11/Xlib.h>
#endif

#ifndef MTP_KIND
#error "MTP_KIND must be 2, 3 or 4"
#endif
#ifndef MTP_NAME
#error "MTP_NAME must name the plug-in"
#endif

namespace {

// Held around texts, players, livePlayers and stagedRecommenders, which the GUI's threads, the
// worker and the test all reach. It is not recursive, so code that already holds it must not call
// record() or made().
std::mutex recordLock;
// Read by each init(), so a test sets it before the engine initialises the plug-in. Zero makes
// init() return false with the plug-in's state left alone. orvane_mtp_reset() doesn't restore it.
int configuredInit = 1;
std::vector<std::string> texts;  // queries, login texts: raw bytes
// Atomic because recommenders can be made on the worker and deleted on another thread, outside
// recordLock.
std::atomic<int> recommendersAlive{0};

// Drops the plug-in from the test's reach as it closes.
void forget(Plugin *plugin);

// Returns the full length even when the copy is cut, so a caller can see that its buffer was too
// small or pass null just to ask. With "weather" and size 5 the buffer gets "weat" and a zero
// byte, and the result is 7. The cut counts bytes and may split a UTF-8 character.
int copyText(const std::string &text, char *buffer, int size)
{
    if (buffer && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(text.size());
}

void record(const std::string &text)
{
    std::lock_guard<std::mutex> hold(recordLock);
    texts.push_back(text);
}

// The loopback server of a journey, or "" for the tests' own control.
std::string journeyServer()
{
    const char *server = std::getenv("ORVANE_MTP_SERVER");
    // Building a std::string from a null pointer is undefined, so an unset variable becomes "".
    // Plug-ins read this once, as they are constructed, so the variable must be set before
    // ce_init().
    return server ? server : "";
}

// One worker thread per plug-in: jobs run in order.
class Worker
{
public:
    Worker() : m_thread([this] { run(); }) {}
    // Jobs still queued are run before the join returns, because run() leaves only once the queue
    // is empty. The worker must not be destroyed from one of its own jobs, as a thread can't join
    // itself.
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }
    // Returns once the queue is empty and no job is running. A job must not call it: m_busy stays
    // true until that job returns, so the wait would never end.
    void waitIdle()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_idle.wait(hold, [this] { return m_jobs.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_quit || !m_jobs.empty(); });
            // The wait ends on work or on quit, so an empty queue here means quit. Testing the
            // queue rather than m_quit is what lets the remaining jobs finish.
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock as the pop, so waitIdle() can't see an empty queue while the
            // last job has yet to run.
            m_busy = true;
            // Jobs run unlocked so that they, and the listeners they call, can post further jobs.
            hold.unlock();
            job();
            hold.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_quit = false;
    // Must stay the last member. Members are initialised in order of declaration, and run() uses
    // the lock, the conditions, the queue and both flags as soon as the thread starts.
    std::thread m_thread;
};

// Counts itself in and out of recommendersAlive. The plug-in keeps no pointer to the ones it hands
// out, so the receiver has to delete them, and the count shows how many are still left.
class CountedRecommender : public Recommender
{
public:
    explicit CountedRecommender(unsigned int id) : Recommender(id, nullptr) { ++recommendersAlive; }
    ~CountedRecommender() override { --recommendersAlive; }
};

// Holds the texts in the order name, id, picture, profile, service, programme title, clip title.
// makeRecommender() reads them by position, so both places that fill the array must keep to that
// order.
struct StagedRecommender {
    std::string fields[7];
};
std::vector<StagedRecommender> stagedRecommenders;

Recommender *makeRecommender(const StagedRecommender &staged, unsigned int id)
{
    auto *recommender = new CountedRecommender(id);
    recommender->name = staged.fields[0];
    recommender->recommenderId = staged.fields[1];
    recommender->pictureUrl = staged.fields[2];
    recommender->profileUrl = staged.fields[3];
    recommender->serviceName = staged.fields[4];
    recommender->programTitle = staged.fields[5];
    recommender->clipTitle = staged.fields[6];
    recommender->clipUrl = "unused";
    return recommender;
}

// ---- streaming

class TestClip : public Clip
{
public:
    TestClip(unsigned int id, Plugin *plugin, const std::string &title) : Clip(id, plugin, AV_TYPE_CLIP)
    {
        setTitle(title);
        setName(title);
    }
    bool isBlockedByParentalControl() override { return false; }
};

class TestPlaylist : public Playlist
{
public:
    TestPlaylist(unsigned int id, Plugin *plugin, const std::string &title) : Playlist(id, plugin, 100)
    {
        setTitle(title);
        setName(title);
    }
    // Announced from this destructor, while the object is still a whole TestPlaylist and the base
    // parts are intact.
    ~TestPlaylist() override { announceDestruction(); }
    bool isBlockedByParentalControl() override { return false; }
};

// One row for each player created, in order of creation; the row number is the index tests pass to
// the player calls. A row stays after its player is gone, with deleted set to 1, so later indexes
// don't shift.
std::vector<orvane_mtp_player_info> players;
int playerStartResult = 1;
unsigned int playerDuration = 1000;
// Handle given to the canvas of players made without a journey server. Zero still makes a canvas,
// with a null handle; a negative value makes none.
long long playerWindow = 0;
// Serves one start() only, which clears it before the call.
void (*startHook)(void *) = nullptr;
void *startHookCookie = nullptr;

class TestStreamingPlayer;
// The players that exist now, as opposed to the rows in players. firePlayer() searches it, so an
// event for a deleted player finds nobody.
std::vector<TestStreamingPlayer *> livePlayers;

#ifdef MTP_X11
// Colour bars in an X window of the player's own, as a real player renders
// into its canvas. The server paints them from the window's background, so
// no event loop is needed. The pixels assume a 24-bit true-colour screen.
class PatternWindow
{
public:
    // Runs with displayLock held, as does the destructor, because the players share one
    // connection. The window is only created, not mapped, so it shows nothing until someone who
    // receives its id maps it.
    explicit PatternWindow(Display *display) : m_display(display)
    {
        const int screen = DefaultScreen(display);
        const unsigned int width = DisplayWidth(display, screen);
        const unsigned int height = DisplayHeight(display, screen);
        const Window root = RootWindow(display, screen);
        // As large as the screen because a background pixmap is repeated as tiles: in a window up
        // to that size the bars appear once.
        m_pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
        GC gc = XCreateGC(display, m_pixmap, 0, nullptr);
        const unsigned long bars[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff};
        const unsigned int n = sizeof bars / sizeof bars[0];
        for (unsigned int i = 0; i < n; ++i) {
            XSetForeground(display, gc, bars[i]);
            // The extra pixel covers what integer division drops. On a screen 1920 wide, bar 3
            // starts at 822 and bar 4 at 1097; a width of 274 would leave column 1096 unpainted,
            // while 275 reaches it. The last bar starts at 1645 and ends exactly at 1920.
            XFillRectangle(display, m_pixmap, gc, static_cast<int>(width * i / n), 0, width / n + 1, height);
        }
        XFreeGC(display, gc);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = m_pixmap;
        m_window = XCreateWindow(display, root, 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixmap, &attributes);
        // Xlib buffers requests, and no event loop on this connection would send them. Without the
        // flush another client could be given a window id the server doesn't know yet.
        XFlush(display);
    }
    ~PatternWindow()
    {
        XDestroyWindow(m_display, m_window);
        XFreePixmap(m_display, m_pixmap);
        XFlush(m_display);
    }
    Window window() const { return m_window; }

private:
    Display *m_display;
    Pixmap m_pixmap = 0;
    Window m_window = 0;
};
#else
// Stays incomplete in builds without X11, where just null pointers to it are passed around. That
// is why the delete in dropPatternWindow() is compiled for X11 only.
class PatternWindow;
#endif

// The X connection of the journeys' players, opened with the first of them.
std::mutex displayLock;
#ifdef MTP_X11
Display *journeyDisplay = nullptr;
#endif

// Returns null without X11 or when the display can't be opened; the player then works without
// bars. A failed open is tried again for the next player, since journeyDisplay is still null.
PatternWindow *makePatternWindow()
{
#ifdef MTP_X11
    std::lock_guard<std::mutex> hold(displayLock);
    if (!journeyDisplay)
        journeyDisplay = XOpenDisplay(nullptr);
    return journeyDisplay ? new PatternWindow(journeyDisplay) : nullptr;
#else
    return nullptr;
#endif
}

void dropPatternWindow(PatternWindow *pattern)
{
#ifdef MTP_X11
    std::lock_guard<std::mutex> hold(displayLock);
    delete pattern;
#else
    (void)pattern;
#endif
}

// Each PatternWindow keeps the Display pointer and uses it in its destructor, so the journey
// players must be gone before this runs. Clearing the pointer lets a later plug-in open a new
// connection.
void closeJourneyDisplay()
{
#ifdef MTP_X11
    std::lock_guard<std::mutex> hold(displayLock);
    if (journeyDisplay)
        XCloseDisplay(journeyDisplay);
    journeyDisplay = nullptr;
#endif
}

long long patternWindowId(PatternWindow *pattern)
{
#ifdef MTP_X11
    // The 0 for a missing pattern still passes the player's window >= 0 test, so a journey player
    // gets a canvas with a null handle rather than no canvas.
    return pattern ? static_cast<long long>(pattern->window()) : 0;
#else
    (void)pattern;
    return 0;
#endif
}

// The clips a journey's search answers with: "news" gives the news, any
// other text (a clip's title, as related videos ask) the related ones.
struct JourneyClip {
    const char *title;
    const char *uploader;
    const char *views;
    const char *duration;
    const char *description;
    const char *picture;
};
// The first description carries a line break, angle brackets and an ampersand, so a journey also
// shows how the GUI handles characters that are special in markup.
const JourneyClip kNewsClips[] = {
    {"Morning news", "Harbour City Newsroom", "15230", "185",
     "The morning's headlines from the harbour.\nWeather: <sunny> & calm seas.", "news1"},
    {"Evening news", "Harbour City Newsroom", "48710", "742",
     "The day in review, with the council's vote on the new bridge.", "news2"},
    {"Weather news", "Coastal Weather Desk", "3120", "95", "Wind and waves for the weekend.", "news3"},
    {"Sports news", "Harbour City Sport", "9044", "310", "Results of the regatta and the cup final.", "news4"},
};
const JourneyClip kRelatedClips[] = {
    {"Behind the scenes", "Harbour City Newsroom", "2210", "420", "How the morning programme is made.", "related1"},
    {"Studio tour", "Harbour City Newsroom", "870", "260", "A walk through the new studio.", "related2"},
    {"Meet the anchors", "Harbour City Newsroom", "5400", "515", "The presenters answer viewers' questions.",
     "related3"},
};

// Works in two modes, told apart by whether reportStart is set. With it the player belongs to a
// journey: it has a window of its own, reports its start and keeps real time. Without it the
// values from orvane_mtp_player_config() apply and events come only from the test.
class TestStreamingPlayer : public orvane_test::RecordingPlayer<orvane_mtp_player_info>
{
public:
    TestStreamingPlayer(AvContent *item, PlayerListener *listener, std::function<void(int)> reportStart)
        : RecordingPlayer(recordLock, players), m_listener(listener), m_reportStart(std::move(reportStart))
    {
        content = item;
        if (m_reportStart)
            m_pattern = makePatternWindow();
        // Keeps the new row and the entry in livePlayers in step for anyone who looks from another
        // thread, and covers the read of the configured window and duration.
        std::lock_guard<std::mutex> hold(recordLock);
        addRow({});
        livePlayers.push_back(this);
        const long long window = m_reportStart ? patternWindowId(m_pattern) : playerWindow;
        if (window >= 0)
            setCanvas(new Canvas(reinterpret_cast<void *>(static_cast<intptr_t>(window))));
        // Fixed for the life of the player. A journey uses the content's own duration when there
        // is one, and falls back to playerDuration when the content is null or its duration is 0.
        m_duration = m_reportStart && item && item->getDuration() ? item->getDuration() : playerDuration;
    }
    ~TestStreamingPlayer() override
    {
        {
            // firePlayer() calls listeners under this lock, so a deletion on another thread waits
            // for a running callback. Once the entry is erased no further event can reach this
            // player.
            std::lock_guard<std::mutex> hold(recordLock);
            players[m_index].deleted = 1;
            livePlayers.erase(std::find(livePlayers.begin(), livePlayers.end(), this));
            delete canvas;
            canvas = nullptr;
        }
        // Comes after the canvas, which holds the window's id, has been deleted.
        dropPatternWindow(m_pattern);
    }
    bool start(bool) override
    {
        update([](orvane_mtp_player_info &i) { ++i.starts; });
        m_started = std::chrono::steady_clock::now();
        // A journey's player reports its start from the plug-in's thread.
        if (m_reportStart && playerStartResult)
            m_reportStart(m_index);
        // Runs on the thread that called start(), before the result is returned, so a test can act
        // in the middle of a start. The hook is cleared first, so a start() made from inside the
        // hook doesn't call it again.
        if (startHook) {
            void (*hook)(void *) = startHook;
            startHook = nullptr;
            hook(startHookCookie);
        }
        return playerStartResult != 0;
    }
    bool pause(bool) override
    {
        update([](orvane_mtp_player_info &i) { ++i.pauses; });
        return true;
    }
    bool play() override
    {
        update([](orvane_mtp_player_info &i) { ++i.plays; });
        return true;
    }
    bool setSize(unsigned int, unsigned int) override { return true; }
    bool setVolume(unsigned char level) override
    {
        m_volume = level;
        update([](orvane_mtp_player_info &i) { ++i.volume_sets; });
        return true;
    }
    unsigned int getDuration() override { return m_duration; }
    // A journey's player plays in real time, in seconds.
    unsigned int getCurrentPos() override
    {
        // Outside a journey the position is a constant, which keeps test results independent of
        // time.
        if (!m_reportStart)
            return 100;
        const auto played = std::chrono::steady_clock::now() - m_started;
        // Whole seconds since the last start(), held at the duration: a clip of 185 seconds gives
        // 42 after 42.9 seconds and 185 after 200.
        return std::min(m_duration,
                        static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::seconds>(played).count()));
    }
    PlayerListener *listener() const { return m_listener; }
    int index() const { return m_index; }

private:
    PlayerListener *m_listener;
    std::function<void(int)> m_reportStart;
    PatternWindow *m_pattern = nullptr;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    unsigned int m_duration = 0;
};

// Search results are created empty and handed out at once; clips come later, from the test through
// addClip() or from the worker in a journey. The plug-in keeps every clip it makes in m_clips and
// deletes clips and playlists only in its destructor, so pointers captured by jobs stay good until
// then.
class TestStreamingPlugin : public StreamingPlugin
{
public:
    TestStreamingPlugin() { addProvider(new Provider(this, nullptr, "test provider", "", true)); }
    ~TestStreamingPlugin() override
    {
        // Goes first, so that exported calls made from now on find no plug-in instead of one half
        // destroyed.
        forget(this);
        // Runs what is still queued and joins the thread while the playlists, clips and m_server
        // those jobs use still exist. The reset has to be explicit: m_server, m_itemLock and
        // m_clips are declared after m_worker and would otherwise be destroyed before it.
        // unique_ptr empties itself before deleting, so a job run here must not post through
        // m_worker.
        m_worker.reset();
        closeJourneyDisplay();
        // Playlists go before clips, so that no playlist outlives a clip it holds.
        for (Playlist *playlist : playlists)
            delete playlist;
        for (Clip *clip : m_clips)
            delete clip;
        for (Provider *provider : providers)
            delete provider;
        // The inherited vector would otherwise still hold the deleted pointers when the base
        // destructor runs.
        providers.clear();
    }
    void close() override { delete this; }
    std::string getName() override { return MTP_NAME; }
    std::string getId() override { return std::string("test.") + MTP_NAME; }
    bool init(const char *, const char *) override
    {
        if (!configuredInit)
            return false;
        setState(PLUGIN_ACTIVE);
        return true;
    }
    bool init() override { return configuredInit != 0; }
    void update() override {}
    void flush() override {}
    std::string createFriendlyUri(std::string uri) override { return uri; }
    std::vector<Playlist *> getPlaylists() override
    {
        std::lock_guard<std::mutex> hold(m_itemLock);
        return playlists;
    }
    // Records the query with its keywords joined by bars, so "news" with "a" and "b" is stored as
    // "news|a|b". The playlist takes the query as its title, which is how the test finds it again,
    // and a repeated query makes another playlist with the same title.
    Playlist *search(std::string query, std::vector<std::string> keywords) override
    {
        std::string joined = query;
        for (const std::string &word : keywords)
            joined += "|" + word;
        record(joined);
        std::lock_guard<std::mutex> hold(m_itemLock);
        auto *playlist = new TestPlaylist(nextItemId(), this, query);
        playlists.push_back(playlist);
        // The job needs m_itemLock for each clip, so it can't add anything until this function has
        // returned and released it.
        if (!m_server.empty() && !isLastSearchList(query, keywords))
            m_worker->post([this, playlist, query] { answerJourneySearch(playlist, query); });
        return playlist;
    }
    using StreamingPlugin::search;
    // The callback captures the plug-in, so a journey's player must not be started after the
    // plug-in is gone.
    Player *createPlayer(AvContent *content, void *, PlayerListener *listener) override
    {
        std::function<void(int)> reportStart;
        if (!m_server.empty())
            reportStart = [this](int index) { firePlayer(index, MTP_STARTED); };
        return new TestStreamingPlayer(content, listener, reportStart);
    }

    // The handler's own "last search" list (asked for by its title, without
    // keywords) starts empty: nothing was searched yet, nothing plays.
    static bool isLastSearchList(std::string query, const std::vector<std::string> &keywords)
    {
        if (!keywords.empty())
            return false;
        // Goes through unsigned char because tolower() is undefined for negative values, which the
        // bytes of non-ASCII text can have as plain char.
        std::transform(query.begin(), query.end(), query.begin(), [](unsigned char c) { return std::tolower(c); });
        return query.find("lastsearch") != std::string::npos || query.find("last search") != std::string::npos;
    }

    // Fills a journey's search result on the plug-in's thread, as a real
    // provider answers later, then reports it.
    void answerJourneySearch(Playlist *playlist, const std::string &query)
    {
        std::string lower = query;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // The whole query must match apart from case: "News" gets the news list, while "Morning
        // news" gets the related one.
        const bool news = lower == "news";
        const JourneyClip *first = news ? kNewsClips : kRelatedClips;
        const size_t count = news ? std::size(kNewsClips) : std::size(kRelatedClips);
        for (size_t i = 0; i < count; ++i) {
            const JourneyClip &entry = first[i];
            // Taken anew for each clip and released before the listeners are called, so a listener
            // can call search() or getPlaylists() without a deadlock.
            std::lock_guard<std::mutex> hold(m_itemLock);
            auto *clip = new TestClip(nextItemId(), this, entry.title);
            clip->propertyAdd("uploader", entry.uploader);
            clip->propertyAdd("viewcount", entry.views);
            clip->propertyAdd("duration", entry.duration);
            clip->setDescription(entry.description);
            const std::string picture = m_server + "/preview/" + entry.picture + ".png";
            clip->propertyAdd("image:preview", picture);
            clip->propertyAdd("image:thumbnail", picture);
            m_clips.push_back(clip);
            playlist->addClip(clip);
        }
        std::vector<Clip *> clips = playlist->getClips();
        notifyStreamingListeners([&](StreamingPluginListener *listener, const std::string &) {
            listener->notifyPlaylistUpdate(this, playlist, 0, 0, &clips);
        });
    }

    // Every playlist with this title gets a new clip of its own, and an unknown title adds
    // nothing. Listeners aren't told; the test follows up with one of the playlist calls.
    void addClip(const std::string &playlistTitle, const std::string &clipTitle)
    {
        std::lock_guard<std::mutex> hold(m_itemLock);
        for (Playlist *playlist : playlists) {
            if (playlist->getTitle() != playlistTitle)
                continue;
            auto *clip = new TestClip(nextItemId(), this, clipTitle);
            m_clips.push_back(clip);
            playlist->addClip(clip);
        }
    }
    Playlist *playlistTitled(const std::string &title)
    {
        std::lock_guard<std::mutex> hold(m_itemLock);
        for (Playlist *playlist : playlists)
            if (playlist->getTitle() == title)
                return playlist;
        return nullptr;
    }
    // The plug-in's own report of a playlist's clips.
    void firePlaylistUpdate(const std::string &title)
    {
        m_worker->post([this, title] {
            // Looked up when the job runs, so the report includes clips added after the call but
            // before the worker gets to it.
            Playlist *playlist = playlistTitled(title);
            if (!playlist)
                return;
            std::vector<Clip *> clips = playlist->getClips();
            notifyStreamingListeners([&](StreamingPluginListener *listener, const std::string &) {
                listener->notifyPlaylistUpdate(this, playlist, 0, 0, &clips);
            });
        });
    }
    // The playlist's own listeners, as the catalogue's playlists report.
    void firePlaylistChanged(Playlist *playlist)
    {
        m_worker->post([playlist] { playlist->notifyPlaylistUpdated(); });
    }
    // MTP_STARTED gives playerStarted(), and any other value gives playerStopped(). An index with
    // no living player does nothing.
    void firePlayer(int index, int event)
    {
        m_worker->post([index, event] {
            // Held through the callback so that the player can't be deleted by another thread
            // meanwhile. In return, the listener must not create, start or delete a player of this
            // plug-in from inside the callback, as those take the same lock.
            std::lock_guard<std::mutex> hold(recordLock);
            for (TestStreamingPlayer *player : livePlayers) {
                if (player->index() != index)
                    continue;
                if (event == MTP_STARTED)
                    player->listener()->playerStarted();
                else
                    player->listener()->playerStopped();
            }
        });
    }
    int listenerCount() { return static_cast<int>(streamingListenerCount()); }

    std::unique_ptr<Worker> m_worker = std::make_unique<Worker>();

private:
    const std::string m_server = journeyServer();
    std::mutex m_itemLock;
    std::vector<Clip *> m_clips;
};

// ---- social media

std::string socialUserId = "me";
int sendResult = 1;
// Set apart from stagedRecommenders, so a test can announce a number that differs from the list it
// stages.
int recommendationCount = 0;
// Covers authorizationDone and authorizationCode, which the worker writes and the test polls.
std::mutex authorizationLock;
bool authorizationDone = false;
std::string authorizationCode;

// Answers from the staged globals and sends each notice through the worker. Recommenders, messages
// and statuses are made new for each hand-over and not kept, so whoever receives them has to
// delete them.
class TestSocialPlugin : public SocialMediaPlugin
{
public:
    // A journey's viewer is logged in, with two friends who recommend.
    TestSocialPlugin()
    {
        if (m_server.empty())
            return;
        std::lock_guard<std::mutex> hold(recordLock);
        recommendationCount = 2;
        for (const char *friendName : {"alice", "bob"}) {
            std::string name = friendName;
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            // For "alice" this gives the name "Alice Example", the id "alice" and addresses ending
            // in "/people/alice.png" and "/profile/alice". Service, programme and clip stay empty.
            stagedRecommenders.push_back({{name + " Example", friendName, m_server + "/people/" + friendName + ".png",
                                           m_server + "/profile/" + friendName, "", "", ""}});
        }
    }
    ~TestSocialPlugin() override
    {
        forget(this);
        m_worker.reset();
    }
    void close() override { delete this; }
    std::string getName() override { return MTP_NAME; }
    std::string getId() override { return std::string("test.") + MTP_NAME; }
    bool init(const char *, const char *) override
    {
        if (!configuredInit)
            return false;
        setState(PLUGIN_ACTIVE);
        if (!m_server.empty())
            m_worker->post([this] {
                notifySocialListeners([this](SocialMediaPluginListener *listener) {
                    listener->notifyUserLoggedIn(this, "viewer", "Journey Viewer");
                });
            });
        return true;
    }
    bool init() override { return configuredInit != 0; }
    void update() override {}
    void flush() override {}
    bool sendRecommendation(AvContent *, std::string text) override
    {
        record("send:" + text);
        return sendResult != 0;
    }
    bool sendComment(Message *) override { return false; }
    bool sendStatus(Message *) override { return false; }
    std::string getUserId() override { return socialUserId; }
    bool isAvailable() override { return true; }
    bool startLogin(std::string text) override
    {
        record("start:" + text);
        return true;
    }
    bool finalizeLogin(std::string code) override
    {
        record("finalize:" + code);
        return true;
    }
    bool logout() override { return true; }
    std::vector<Recommender *> getRecommendations(AvContent::AvType, int, std::string) override { return {}; }
    int countRecommendations(AvContent *, int, std::string) override { return recommendationCount; }
    std::vector<Recommender *> getRecommenders(AvContent *, int, std::string) override { return made(); }
    void fetchRecommendations() override {}
    void fetchMessages() override {}
    void timerExpired(CeTimer *, void *) override {}

    // Builds a new set on every call, with ids counted from 1 in staging order, so two listeners
    // told of the same fetch never share objects.
    std::vector<Recommender *> made()
    {
        std::vector<Recommender *> list;
        std::lock_guard<std::mutex> hold(recordLock);
        unsigned int id = 1;
        for (const StagedRecommender &staged : stagedRecommenders)
            list.push_back(makeRecommender(staged, id++));
        return list;
    }
    void fireRecommendations()
    {
        m_worker->post([this] {
            notifySocialListeners([this](SocialMediaPluginListener *listener) {
                listener->notifyRecommendationsFetched(this, made());
            });
        });
    }
    void fireMessages(std::string text, std::string response)
    {
        m_worker->post([this, text, response] {
            notifySocialListeners([&](SocialMediaPluginListener *listener) {
                // Made inside the loop so that each listener receives a message of its own.
                auto *message = new Message(text);
                message->setResponse(response);
                listener->notifyMessagesReceived(this, {message});
            });
        });
    }
    void fireStatus(std::string message, std::string response)
    {
        m_worker->post([this, message, response] {
            notifySocialListeners([&](SocialMediaPluginListener *listener) {
                auto *status = new MessagePostStatus(message);
                status->setResponse(response);
                listener->notifyStatusUpdated(this, status);
            });
        });
    }
    void fireLogin(std::string first, std::string second)
    {
        m_worker->post([this, first, second] {
            // Each listener gets all three notices in this order before the next listener gets its
            // first.
            notifySocialListeners([&](SocialMediaPluginListener *listener) {
                listener->notifyLoginFirstStepCompleted(this, first, true);
                listener->notifyUserLoggedIn(this, first, second);
                listener->notifyUserLoggedOut(this, second);
            });
        });
    }
    // The flag is cleared before the job is posted, so a poll can't take the answer to an earlier
    // question for this one.
    void askAuthorization(std::string url)
    {
        {
            std::lock_guard<std::mutex> hold(authorizationLock);
            authorizationDone = false;
        }
        m_worker->post([this, url] {
            std::string code;
            notifySocialListeners([&](SocialMediaPluginListener *listener) {
                // Runs without authorizationLock, so the test can go on polling while a listener
                // takes its time. With several listeners the last answer stands; with none the
                // code is empty and the request still counts as done.
                code = listener->obtainUserAuthorization(url);
            });
            std::lock_guard<std::mutex> hold(authorizationLock);
            authorizationCode = code;
            authorizationDone = true;
        });
    }
    int listenerCount() { return static_cast<int>(socialListenerCount()); }

    // Initialised before the constructor's body, which relies on it to tell a journey from a test.
    const std::string m_server = journeyServer();
    std::unique_ptr<Worker> m_worker = std::make_unique<Worker>();
};

// ---- input

class TestInputPlugin : public InputPlugin
{
public:
    ~TestInputPlugin() override
    {
        forget(this);
        m_worker.reset();
    }
    // A last event from the plug-in's thread while it closes: whoever still
    // listens gets it.
    void close() override
    {
        fireInput(INPUT_INFO);
        // Ensures the event is delivered before the destructor starts, while the plug-in is whole
        // and exported calls still find it. For that reason close() must not be called from a job
        // on the worker.
        m_worker->waitIdle();
        delete this;
    }
    std::string getName() override { return MTP_NAME; }
    std::string getId() override { return std::string("test.") + MTP_NAME; }
    bool init(const char *, const char *) override
    {
        if (!configuredInit)
            return false;
        setState(PLUGIN_ACTIVE);
        return true;
    }
    bool init() override { return configuredInit != 0; }
    void update() override {}
    void flush() override {}
    void fireInput(int code)
    {
        m_worker->post([this, code] {
            notifyInputListeners([&](InputPluginListener *listener) {
                // The code is cast unchecked, so the test has to pass a value of InputPluginEvent.
                listener->notifyInputEventReceived(this, {static_cast<InputPluginEvent>(code)});
            });
        });
    }
    int listenerCount() { return static_cast<int>(inputListenerCount()); }

    std::unique_ptr<Worker> m_worker = std::make_unique<Worker>();
};

#if MTP_KIND == 2
using TestPlugin = TestStreamingPlugin;
#elif MTP_KIND == 3
using TestPlugin = TestSocialPlugin;
#else
using TestPlugin = TestInputPlugin;
#endif

// The plug-in the exported calls act on, or null. It doesn't own the object: close() deletes it,
// and the destructor clears this through forget().
std::atomic<TestPlugin *> current{nullptr};

void forget(Plugin *plugin)
{
    // Compared first, so that closing an older plug-in leaves a newer one in reach.
    if (static_cast<Plugin *>(current.load()) == plugin)
        current = nullptr;
}

}  // namespace

// Gives the plain name that dlsym looks up, and keeps the symbol visible even when the library is
// built with hidden visibility.
#define MTP_EXPORT extern "C" __attribute__((visibility("default")))

MTP_EXPORT Plugin *ce_init()
{
    auto *plugin = new TestPlugin;
    current = plugin;
    return plugin;
}

MTP_EXPORT void orvane_mtp_configure(int initResult) { configuredInit = initResult; }
// Converted to Plugin before it becomes a void pointer, so the caller must cast it back to exactly
// that type; a pointer to the derived class could have another address.
MTP_EXPORT void *orvane_mtp_plugin() { return static_cast<Plugin *>(current.load()); }

// Lets a test check results after firing something, since the fire calls only queue a job. It must
// not be called from a listener, which runs on the worker being waited for.
MTP_EXPORT void orvane_mtp_wait_idle()
{
    if (TestPlugin *plugin = current.load())
        plugin->m_worker->waitIdle();
}

MTP_EXPORT int orvane_mtp_listener_count()
{
    TestPlugin *plugin = current.load();
    // -1 means no plug-in is loaded, as distinct from 0 for one that nobody listens to.
    return plugin ? plugin->listenerCount() : -1;
}

MTP_EXPORT int orvane_mtp_text(int index, char *buffer, int size)
{
    std::lock_guard<std::mutex> hold(recordLock);
    if (index < 0 || index >= static_cast<int>(texts.size()))
        return -1;
    return copyText(texts[index], buffer, size);
}

MTP_EXPORT int orvane_mtp_text_count()
{
    std::lock_guard<std::mutex> hold(recordLock);
    return static_cast<int>(texts.size());
}

// Restores the defaults between tests. Players have to be deleted first, because their destructor
// writes to its row in players. The init result, the start hook and the authorization answer are
// left as they are.
MTP_EXPORT void orvane_mtp_reset()
{
    std::lock_guard<std::mutex> hold(recordLock);
    texts.clear();
    players.clear();
    stagedRecommenders.clear();
    playerStartResult = 1;
    playerDuration = 1000;
    playerWindow = 0;
    socialUserId = "me";
    sendResult = 1;
    recommendationCount = 0;
}

#if MTP_KIND == 2
MTP_EXPORT void orvane_mtp_add_clip(const char *playlist, const char *clip)
{
    if (TestPlugin *plugin = current.load())
        plugin->addClip(playlist, clip);
}
MTP_EXPORT void orvane_mtp_fire_playlist_update(const char *playlist)
{
    if (TestPlugin *plugin = current.load())
        plugin->firePlaylistUpdate(playlist);
}
// Through the catalogue playlist's own listeners.
MTP_EXPORT void orvane_mtp_fire_playlist_changed(const char *playlist)
{
    TestPlugin *plugin = current.load();
    // Found on the calling thread, unlike in firePlaylistUpdate(), and passed to the job as a
    // pointer.
    if (Playlist *found = plugin ? plugin->playlistTitled(playlist) : nullptr)
        plugin->firePlaylistChanged(found);
}
// Window and duration are read when a player is created, so they affect later players only; the
// start result is read at each start().
MTP_EXPORT void orvane_mtp_player_config(int startResult, unsigned int duration, long long window)
{
    std::lock_guard<std::mutex> hold(recordLock);
    playerStartResult = startResult;
    playerDuration = duration;
    playerWindow = window;
}
MTP_EXPORT int orvane_mtp_player_count()
{
    std::lock_guard<std::mutex> hold(recordLock);
    return static_cast<int>(players.size());
}
// Copies the row under the lock, so the counts belong together. An index out of range returns 0
// and leaves the info untouched.
MTP_EXPORT int orvane_mtp_player_info(int index, orvane_mtp_player_info *info)
{
    std::lock_guard<std::mutex> hold(recordLock);
    if (index < 0 || index >= static_cast<int>(players.size()))
        return 0;
    *info = players[index];
    return 1;
}
MTP_EXPORT void orvane_mtp_player_fire(int index, int event)
{
    if (TestPlugin *plugin = current.load())
        plugin->firePlayer(index, event);
}
MTP_EXPORT void orvane_mtp_start_hook(void (*hook)(void *), void *cookie)
{
    startHook = hook;
    startHookCookie = cookie;
}
// A clip of the plug-in, for playing without a playlist.
MTP_EXPORT void *orvane_mtp_make_clip(const char *title)
{
    TestPlugin *plugin = current.load();
    if (!plugin)
        return nullptr;
    // Each call adds another playlist titled "clips" and records that query among the texts.
    // addClip() then adds to all of them, and playlistTitled() returns the first, so after a
    // second call that one holds two clips and back() is the new one.
    plugin->search(std::string("clips"), std::vector<std::string>{});
    plugin->addClip("clips", title);
    std::vector<Clip *> clips = plugin->playlistTitled("clips")->getClips();
    return clips.empty() ? nullptr : static_cast<AvContent *>(clips.back());
}
#endif

#if MTP_KIND == 3
MTP_EXPORT void orvane_mtp_social_config(const char *userId, int send, int count)
{
    std::lock_guard<std::mutex> hold(recordLock);
    socialUserId = userId;
    sendResult = send;
    recommendationCount = count;
}
MTP_EXPORT void orvane_mtp_add_recommender(const char *name, const char *id, const char *picture,
                                           const char *profile, const char *service, const char *program,
                                           const char *clip)
{
    std::lock_guard<std::mutex> hold(recordLock);
    stagedRecommenders.push_back({{name, id, picture, profile, service, program, clip}});
}
// With two staged recommenders and one listener, a single fired fetch raises this by 2, and it
// drops back as the receiver deletes them.
MTP_EXPORT int orvane_mtp_recommenders_alive() { return recommendersAlive.load(); }
MTP_EXPORT void orvane_mtp_fire_recommendations()
{
    if (TestPlugin *plugin = current.load())
        plugin->fireRecommendations();
}
MTP_EXPORT void orvane_mtp_fire_messages(const char *text, const char *response)
{
    if (TestPlugin *plugin = current.load())
        plugin->fireMessages(text, response);
}
MTP_EXPORT void orvane_mtp_fire_status(const char *message, const char *response)
{
    if (TestPlugin *plugin = current.load())
        plugin->fireStatus(message, response);
}
MTP_EXPORT void orvane_mtp_fire_login(const char *first, const char *second)
{
    if (TestPlugin *plugin = current.load())
        plugin->fireLogin(first, second);
}
MTP_EXPORT void orvane_mtp_ask_authorization(const char *url)
{
    if (TestPlugin *plugin = current.load())
        plugin->askAuthorization(url);
}
// 1 with the code once the plug-in's thread has its answer.
MTP_EXPORT int orvane_mtp_authorization(char *buffer, int size)
{
    std::lock_guard<std::mutex> hold(authorizationLock);
    if (!authorizationDone)
        return 0;
    // The length is dropped, so unlike orvane_mtp_text() a code cut to fit the buffer isn't
    // noticeable from the result.
    copyText(authorizationCode, buffer, size);
    return 1;
}
#endif

#if MTP_KIND == 4
MTP_EXPORT void orvane_mtp_fire_input(int code)
{
    if (TestPlugin *plugin = current.load())
        plugin->fireInput(code);
}
#endif
