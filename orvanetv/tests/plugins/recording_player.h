// The fake player part the test plug-ins share: volume and mute kept, stops,
// seeks and drags counted in the player's row of its plug-in's table, under
// the plug-in's lock.
#pragma once

#include <vimbal/player.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace orvane_test {

template <typename Row> class RecordingPlayer : public Player
{
public:
    RecordingPlayer(std::mutex &lock, std::vector<Row> &rows) : m_lock(lock), m_rows(rows) {}

    bool stop() override
    {
        update([](Row &r) { ++r.stops; });
        return true;
    }
    unsigned char getVolume() override { return m_volume; }
    bool setMute(bool mute) override
    {
        m_muted = mute;
        return true;
    }
    bool isMuted() override { return m_muted; }
    void seek(unsigned int position) override
    {
        update([position](Row &r) {
            ++r.seeks;
            r.last_seek = position;
        });
    }
    void drag(unsigned int position) override
    {
        update([position](Row &r) {
            ++r.drags;
            r.last_drag = position;
        });
    }

protected:
    template <typename F> void update(F change)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        change(m_rows[static_cast<size_t>(m_index)]);
    }
    // With the lock held: the new player's row goes last.
    void addRow(const Row &row)
    {
        m_index = static_cast<int>(m_rows.size());
        m_rows.push_back(row);
    }

    int m_index = 0;
    unsigned char m_volume = 50;

private:
    std::mutex &m_lock;
    std::vector<Row> &m_rows;
    bool m_muted = false;
};

} // namespace orvane_test
