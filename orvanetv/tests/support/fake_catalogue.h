/*
 * Subclasses the catalogue types with answers that are either constants or public fields and
 * setters the test uses to choose them. A plug-in makes its services and a service makes its
 * programmes, passing its own stream type down and linking each programme back to itself.
 * Ownership follows the same path, so deleting the plug-in takes services and guides with it.
 * Clips, recordings, timers and playlists are built with a null plug-in and belong to whoever
 * created them. Start and end times come in as QDateTime and pass through one formatter before
 * they reach the base setters.
 */
#pragma once

// Small catalogue fakes for the GUI model tests: a broadcast plug-in that
// owns its services and programmes, playlists that expose their staging,
// clips, recordings and timers. Nothing here starts the catalogue engine:
// the virtuals that would reach it are answered locally.

#include <vimbal/broadcast_plugin.h>
#include <vimbal/clip.h>
#include <vimbal/playlist.h>
#include <vimbal/program.h>
#include <vimbal/recording.h>
#include <vimbal/scheduling.h>
#include <vimbal/service.h>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane_test {

// A catalogue time text of a UTC date-time.
inline std::string catalogueText(const QDateTime &utc)
{
    // Conversion comes before formatting, so 14:00 at two hours ahead of UTC is written as
    // T12:00:00. The text carries no zone mark and drops milliseconds.
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

class FakeService;

class FakeProgram : public Program
{
public:
    FakeProgram(unsigned int id, Plugin *plugin, Service *owner, AvContent::StreamType type) : Program(id, plugin)
    {
        // The link back to the service lets code holding just a programme reach its channel, as a
        // recorder does when it records by programme.
        setService(owner);
        streamType = type;
    }
    // The time argument is ignored; the flag alone is kept.
    void setFavorite(bool value, int64_t) override { favorite = value; }
    bool isFavorite() override { return favorite; }
    bool isBlockedByParentalControl() override { return false; }

    bool favorite = false;
};

class FakeService : public Service
{
public:
    FakeService(unsigned int id, Plugin *plugin, const std::string &name, unsigned int number, bool radio)
        : Service(id, plugin)
    {
        // Set before any programme exists, because addProgram reads the stream type and hands it
        // to every programme it makes.
        streamType = radio ? STREAM_TYPE_RADIO : STREAM_TYPE_TV;
        setName(name);
        setChannelNumber(number);
    }
    ~FakeService() override = default;

    using Service::getPrograms;
    std::vector<Program *> getPrograms(bool) override
    {
        // The flag is ignored and the whole guide is listed. The vector is a fresh copy, but its
        // pointers still belong to the guide and end with removeProgram or the service.
        std::vector<Program *> listed;
        for (const auto &program : guide)
            listed.push_back(program.get());
        return listed;
    }
    int getServiceId() override { return static_cast<int>(getId()); }
    std::string getTunerMode() override { return "fake"; }
    // Not worked out from the clock or the guide: it stays null until the test sets the field.
    Program *getCurrentProgram() override { return current; }
    bool isBlockedByParentalControl() override { return false; }

    // A programme between two UTC times (either may be null: no text).
    FakeProgram *addProgram(const QDateTime &start, const QDateTime &end, const std::string &title = "programme")
    {
        auto program = std::make_unique<FakeProgram>(nextProgramId++, getPlugin(), this, getStreamType());
        // A null QDateTime is not valid, so the setter is skipped and the programme keeps the time
        // it was constructed with.
        if (start.isValid())
            program->setStartTime(catalogueText(start));
        if (end.isValid())
            program->setEndTime(catalogueText(end));
        program->setTitle(title);
        guide.push_back(std::move(program));
        // The local pointer was emptied by the move, so the address is read back from the guide.
        // The cast holds because the element was made as a FakeProgram just above.
        return static_cast<FakeProgram *>(guide.back().get());
    }
    void removeProgram(Program *program)
    {
        // Cleared before the erase, which destroys the programme; otherwise getCurrentProgram
        // would hand out a freed pointer.
        if (current == program)
            current = nullptr;
        guide.erase(std::remove_if(guide.begin(), guide.end(),
                                   [program](const std::unique_ptr<Program> &p) { return p.get() == program; }),
                    guide.end());
    }

    // Kept in the order of adding, not sorted by start time.
    std::vector<std::unique_ptr<Program>> guide;
    Program *current = nullptr;
    // Counts per service, so the first programme of two different services has id 1 in both.
    unsigned int nextProgramId = 1;
};

// A broadcast plug-in whose services the test adds and removes.
class FakeBroadcastPlugin : public BroadcastPlugin
{
public:
    ~FakeBroadcastPlugin() override
    {
        // Services come from addService by plain new. One removed earlier has already left the
        // vector, so it is not deleted twice.
        for (Service *service : services)
            delete service;
    }
    PluginType getType() override { return PLUGIN_TYPE_BROADCAST; }
    std::string getName() override { return "fake-broadcast"; }
    std::string getId() override { return "fake-broadcast"; }
    using BroadcastPlugin::init;
    bool init(const char *, const char *) override { return true; }
    // Null from all three create calls: code under test has to cope with getting no player.
    Player *createPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
    Player *createTeletextPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
    Player *createSecondaryPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
    bool destroySecondaryPlayer(Player *) override { return false; }
    void update() override {}
    void flush() override {}
    bool discoverFrequencies(zemta_frequency_list *, int, DeliverySystem, bool) override { return false; }
    bool discoverLocation(std::string, int, int, int) override { return false; }
    bool discover_cancel() override { return false; }
    bool discover(std::string, bool) override { return false; }
    std::vector<Service *> getServices() override { return services; }
    std::vector<Program *> getPrograms() override { return {}; }
    Program *getProgram(int) override { return nullptr; }
    using BroadcastPlugin::search;
    std::vector<Program *> search(std::vector<std::string>) override { return {}; }
    int getTimeshiftLength() override { return 0; }
    void updatePlayableServices(std::vector<Service *>) override {}
    std::map<std::string, std::string> getLocationIcons() override { return {}; }

    FakeService *addService(const std::string &name, unsigned int number, bool radio = false)
    {
        // The id comes from a counter and is independent of the channel number. Ids are not reused
        // after removeService.
        auto *service = new FakeService(nextServiceId++, this, name, number, radio);
        services.push_back(service);
        return service;
    }
    // The plug-in forgets and deletes the service.
    void removeService(Service *service)
    {
        // Taken off the list before the delete, so getServices does not return a dead service.
        services.erase(std::remove(services.begin(), services.end(), service), services.end());
        delete service;
    }

    unsigned int nextServiceId = 1;
};

class FakeClip : public Clip
{
public:
    FakeClip(unsigned int id, const std::string &title) : Clip(id, nullptr, AV_TYPE_CLIP) { setTitle(title); }
    std::string getUploader() override { return "uploader"; }
    unsigned int getViewCount() override { return 7; }
    bool isBlockedByParentalControl() override { return false; }
};

class FakeRecording : public Recording
{
public:
    FakeRecording(unsigned int id, const QDateTime &start) : Recording(nullptr, id, AV_TYPE_RECORDING)
    {
        setStartTime(catalogueText(start));
        // Just the name is set, with no Service object behind it, for models that show the channel
        // as text.
        setTargetServiceName("Channel One");
    }
    bool isScheduled() override { return false; }
    void setScheduled(bool) override {}
    void fillMetadata() override {}
    bool isBlockedByParentalControl() override { return false; }
};

class FakeScheduling : public Scheduling
{
public:
    FakeScheduling(unsigned int id, const QDateTime &start) : Scheduling(nullptr, id, AV_TYPE_SCHEDULING)
    {
        setStartTime(catalogueText(start));
        setTargetServiceName("Channel One");
    }
    void fillMetadata() override {}
    bool isBlockedByParentalControl() override { return false; }
};

// A catalogue playlist that lets the test stage a refresh and counts the
// paging requests.
class FakePlaylist : public Playlist
{
public:
    FakePlaylist(unsigned int id, const std::string &title) : Playlist(id, nullptr, 0) { setTitle(title); }
    // Called here because the object is still a whole FakePlaylist; once the base destructor runs,
    // the overrides of this class are gone.
    ~FakePlaylist() override { announceDestruction(); }
    void loadMore() override
    {
        // Counted first, then passed on, so the base paging still runs and may call fetchNew
        // below.
        ++loadMoreCalls;
        Playlist::loadMore();
    }
    void stage(Clip *clip) { stageNewClip(clip); }
    bool isBlockedByParentalControl() override { return false; }

    // Atomic, so a test can read the counts while another thread raises them.
    std::atomic<int> loadMoreCalls{0};
    std::atomic<int> fetchNewCalls{0};

protected:
    // Counts the request and brings in no clips; the test supplies them through stage().
    void fetchNew() override { ++fetchNewCalls; }
};

} // namespace orvane_test
