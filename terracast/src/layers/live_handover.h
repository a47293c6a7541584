// Where playback of packets gathered ahead of a start begins: at the last
// point of the video a decoder can start from, with the latest PAT and PMT
// put before it, so that the output neither waits for the tables nor for
// the next I-frame. Every packet from that point on follows unchanged.
#ifndef TERRACAST_LAYERS_LIVE_HANDOVER_H
#define TERRACAST_LAYERS_LIVE_HANDOVER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace terracast {

// Whether the 188-byte packet begins a video PES that a decoder can start
// from: the adaptation field's random-access indicator, an MPEG-2 sequence
// header, or an H.264 sequence parameter set or IDR picture.
bool startsRandomAccess(const uint8_t *packet);

// The packets to hand on from count gathered ones: the latest single-packet
// PAT and PMTs before the last random access point, then the packets from
// that point. All of them when none starts random access.
std::vector<uint8_t> handoverPackets(const uint8_t *packets, size_t count);

}  // namespace terracast

#endif
