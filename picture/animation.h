// Animations of a snapshot series: a GIF (one palette for every frame, so
// that colours do not flicker from frame to frame), or an MP4 made by ffmpeg.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "picture/render.h"

namespace tools {

using palette = std::vector<std::array<unsigned char, 3>>; // at most 256 colours

// The colours that stand best for the given frames: white paper and ink are
// kept exactly, the rest by median cut of the colours the frames use.
palette frame_palette(const std::vector<const rgb_image*>& samples);

// Frames are added one at a time (a long series never sits in memory).
class animation_writer {
public:
    // Refuses (tool_error) a name that is neither .gif nor .mp4, and .mp4 when
    // ffmpeg is not on the PATH. The file appears only when close() succeeds.
    animation_writer(const std::string& file, int width, int height, const palette& colours);
    ~animation_writer();
    animation_writer(const animation_writer&) = delete;
    animation_writer& operator=(const animation_writer&) = delete;

    // Delay in hundredths of a second before the next frame.
    void add_frame(const rgb_image& frame, int delay_cs);
    // Refuses (tool_error, with the reason) a file that cannot be written or
    // an encoder that fails; nothing is left under the name then.
    void close();

    struct state;

private:
    std::unique_ptr<state> state_;
};

// Refuses (tool_error) a name the writer would refuse, before any frame is drawn.
void check_animation_name(const std::string& file);

// True when the named program is an executable file on the PATH.
bool on_path(const std::string& program);

} // namespace tools
