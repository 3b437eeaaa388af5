// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

// The video filter chain of a file (libavfilter): buffer -> chain ->
// buffersink, built for the frames' size and format. Used by the video
// decoding thread only.
class VideoFilter {
public:
    VideoFilter() = default;
    ~VideoFilter();
    VideoFilter(const VideoFilter&) = delete;
    VideoFilter& operator=(const VideoFilter&) = delete;

    // Builds the graph for frames like `frame` (time base in 1/timeBaseDen
    // units). An empty chain passes frames through. False with the reason.
    bool build(const AVFrame* frame, int timeBaseNum, int timeBaseDen, const QString& chain,
               QString* error);
    bool isBuilt() const { return graph_ != nullptr; }
    // Whether frames like this one can go through the graph as built.
    bool fits(const AVFrame* frame) const;
    void reset();

    // Filters one frame (kept by the caller); then take the results with pull().
    bool push(AVFrame* frame);
    // The next filtered frame into out; false when none is ready.
    bool pull(AVFrame* out);
    // Sends a command to the filters named (or of the type) target.
    bool command(const QString& target, const QString& command, const QString& argument,
                 QString* error);

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
};
