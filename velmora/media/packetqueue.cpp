// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/packetqueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

PacketQueue::~PacketQueue() {
    // Frees the packets that no decoder took; the serial stays as it is.
    flush(serial_);
}

void PacketQueue::push(AVPacket* packet) {
    {
        std::lock_guard lock(mutex_);
        // The packet gets the serial in force now, so on a seek flush() must come before the first
        // packet from the new position is pushed, or that packet counts as an old one.
        items_.push_back({packet, serial_});
        if (packet) bytes_ += packet->size;
    }
    cv_.notify_one();
}

bool PacketQueue::pop(Item& item, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (items_.empty() && !cv_.wait_for(lock, timeout, [&] { return !items_.empty(); }))
        return false;
    item = items_.front();
    items_.pop_front();
    if (item.packet) bytes_ -= item.packet->size;
    return true;
}

void PacketQueue::flush(int serial) {
    std::lock_guard lock(mutex_);
    // An end mark holds null, which av_packet_free() lets pass.
    for (Item& i : items_)
        av_packet_free(&i.packet);
    items_.clear();
    bytes_ = 0;
    serial_ = serial;
}

void PacketQueue::wake() {
    cv_.notify_all();
}

size_t PacketQueue::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

int64_t PacketQueue::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}
