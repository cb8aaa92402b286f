/*
 * Writes a sequence of equally sized pictures as a looping GIF through giflib, or as an MP4
 * through an ffmpeg child process. For a GIF, frame_palette first reduces sample pictures to a
 * colour table, and each added frame is mapped to it and written at once. For an MP4, frames are
 * stored as PNG files with a list of durations, and encoding waits until close. Both build a
 * ".partial" file that close renames to the final name, so frames must come before close, and a
 * writer destroyed without a successful close removes its leftovers.
 */
#include "picture/animation.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "picture/canvas.h"
#include "rundir/run_directory.h"

extern char** environ;

namespace tools {

namespace {

using rgb_key = std::uint32_t;

// Packs red, green and blue into one number, red highest, so that colours can be hashed and
// sorted; weighted::channel unpacks it, with 0 for red and 2 for blue.
rgb_key key_of(const unsigned char* p) { return static_cast<rgb_key>(p[0]) << 16 | static_cast<rgb_key>(p[1]) << 8 | p[2]; }

struct weighted {
    rgb_key colour;
    std::uint64_t count;
    int channel(int c) const { return static_cast<int>(colour >> (16 - 8 * c) & 0xFF); }
};

// A box of colours of the median cut.
struct box {
    // `end` is exclusive. Boxes never overlap, which lets one be sorted in place without
    // disturbing the others.
    std::size_t begin, end; // a range of the colour list
    int longest = 0;        // channel of the widest range
    int range = 0;
    std::uint64_t count = 0;
};

void measure_box(box& b, const std::vector<weighted>& colours) {
    int low[3] = {255, 255, 255};
    int high[3] = {0, 0, 0};
    b.count = 0;
    for (std::size_t i = b.begin; i < b.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], colours[i].channel(c));
            high[c] = std::max(high[c], colours[i].channel(c));
        }
        b.count += colours[i].count;
    }
    // Starting below zero means that a box of one colour still gets range 0. On equal ranges the
    // earlier channel is kept.
    b.range = -1;
    for (int c = 0; c < 3; ++c) {
        if (high[c] - low[c] > b.range) {
            b.range = high[c] - low[c];
            b.longest = c;
        }
    }
}

constexpr std::array<unsigned char, 3> PAPER{255, 255, 255};
constexpr std::array<unsigned char, 3> INK{30, 30, 30};

} // namespace

palette frame_palette(const std::vector<const rgb_image*>& samples) {
    std::unordered_map<rgb_key, std::uint64_t> histogram;
    for (const rgb_image* image : samples) {
        for (std::size_t i = 0; i + 2 < image->pixels.size(); i += 3) ++histogram[key_of(&image->pixels[i])];
    }
    const rgb_key paper = key_of(PAPER.data());
    const rgb_key ink = key_of(INK.data());
    std::vector<weighted> colours;
    for (const auto& [colour, count] : histogram) {
        // Paper and ink have fixed entries of their own, so they are kept out of the cut and
        // cannot be averaged with their neighbours.
        if (colour != paper && colour != ink) colours.push_back({colour, count});
    }
    // A fixed order, so that the palette does not depend on the hash table's.
    std::sort(colours.begin(), colours.end(), [](const weighted& a, const weighted& b) { return a.colour < b.colour; });
    palette result{PAPER, INK};
    // With paper and ink this makes 256 entries, the most a GIF colour table holds and an unsigned
    // char can index.
    constexpr std::size_t WANTED = 254;
    std::vector<box> boxes;
    if (!colours.empty()) {
        boxes.push_back({0, colours.size()});
        measure_box(boxes.back(), colours);
    }
    while (boxes.size() < WANTED) {
        // Split the box whose colours spread widest, weighted by how many pixels it holds.
        std::size_t pick = boxes.size();
        double best = 0;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            // The square root keeps large plain areas from taking every split: a range of 100 over
            // 4 pixels scores 200 and beats a range of 50 over 9, which scores 150. A box of one
            // colour scores 0 and is never picked.
            const double score = boxes[k].end - boxes[k].begin > 1 ? boxes[k].range * std::sqrt(static_cast<double>(boxes[k].count)) : 0;
            if (score > best) {
                best = score;
                pick = k;
            }
        }
        // No box can be split further, so pictures with few colours give a shorter palette, each
        // colour exact.
        if (pick == boxes.size()) break;
        box& b = boxes[pick];
        const int c = b.longest;
        // Sorted along the widest channel, so that the cut separates low values from high. Equal
        // values fall back on the whole colour, which keeps the result repeatable.
        std::sort(colours.begin() + static_cast<std::ptrdiff_t>(b.begin), colours.begin() + static_cast<std::ptrdiff_t>(b.end),
                  [c](const weighted& x, const weighted& y) {
                      return x.channel(c) != y.channel(c) ? x.channel(c) < y.channel(c) : x.colour < y.colour;
                  });
        std::uint64_t half = 0;
        std::size_t cut = b.begin + 1;
        // Finds the median by pixels, not by colours: with counts 5, 1, 1, 1 the first colour
        // already reaches half of 8, and the cut comes after it. Stopping before the last colour
        // leaves both halves non-empty.
        for (std::size_t i = b.begin; i < b.end - 1; ++i) {
            half += colours[i].count;
            cut = i + 1;
            if (half * 2 >= b.count) break;
        }
        box upper{cut, b.end};
        b.end = cut;
        // The reference b must not be used after the push_back below, which may move the boxes, so
        // both halves are measured first.
        measure_box(b, colours);
        measure_box(upper, colours);
        boxes.push_back(upper);
    }
    for (const box& b : boxes) {
        double sum[3] = {0, 0, 0};
        double total = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(colours[i].channel(c)) * colours[i].count;
            total += static_cast<double>(colours[i].count);
        }
        std::array<unsigned char, 3> entry{};
        // The entry is the mean weighted by pixels: a channel of 10 on 3 pixels and 20 on 1 gives
        // 12.5, rounded to 13.
        for (int c = 0; c < 3; ++c) entry[c] = static_cast<unsigned char>(std::lround(sum[c] / std::max(total, 1.0)));
        result.push_back(entry);
    }
    return result;
}

void check_animation_name(const std::string& file) {
    if (format_of(file, {picture_format::gif, picture_format::mp4}) == picture_format::mp4 && !on_path("ffmpeg")) {
        throw tool_error("cannot write " + file + ": an .mp4 is made by ffmpeg, which is not on the PATH; "
                         "write a .gif instead, or install ffmpeg");
    }
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    // "<=" lets a trailing colon yield its last, empty entry.
    while (start <= dirs.size()) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program; // empty: the working directory
        if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

// What is set here tells discard what to clean up: an open gif, a temp name, a frame directory.
// Each is cleared once it is closed, renamed or removed.
struct animation_writer::state {
    std::string file;
    std::string temp;
    picture_format format = picture_format::gif;
    int width = 0;
    int height = 0;
    bool closed = false;
    // GIF
    GifFileType* gif = nullptr;
    palette colours;
    // Remembers the palette index of each colour met, so the search through the palette runs once
    // per distinct colour. It stays valid across frames because the palette is fixed by the
    // constructor.
    std::unordered_map<rgb_key, unsigned char> nearest;
    std::vector<GifByteType> line;
    // MP4: frames as PNG files and their durations, for ffmpeg
    std::string frame_dir;
    std::string list;
    int frames = 0;
    std::string last_frame;

    unsigned char index_of(const unsigned char* p) {
        const rgb_key key = key_of(p);
        const auto found = nearest.find(key);
        if (found != nearest.end()) return found->second;
        long best = -1;
        unsigned char pick = 0;
        for (std::size_t k = 0; k < colours.size(); ++k) {
            const long dr = static_cast<long>(p[0]) - colours[k][0];
            const long dg = static_cast<long>(p[1]) - colours[k][1];
            const long db = static_cast<long>(p[2]) - colours[k][2];
            // Weighted as the eye weighs the channels.
            const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            // On equal distances the lower index wins, and `best` below zero marks that nothing
            // has been compared yet.
            if (best < 0 || d < best) {
                best = d;
                pick = static_cast<unsigned char>(k);
            }
        }
        nearest.emplace(key, pick);
        return pick;
    }

    void fail(const std::string& why) {
        throw tool_error("cannot write the animation " + file + ": " + why);
    }

    // Also runs from the destructor, so it throws nothing of its own and ignores failures to
    // remove.
    void discard() {
        if (gif) {
            int error = 0;
            EGifCloseFile(gif, &error);
            gif = nullptr;
        }
        if (!temp.empty()) std::remove(temp.c_str());
        if (!frame_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(frame_dir, ignored);
        }
    }
};

animation_writer::animation_writer(const std::string& file, int width, int height, const palette& colours)
    : state_(std::make_unique<state>()) {
    state& s = *state_;
    s.file = file;
    s.width = width;
    s.height = height;
    // Checked before anything is created, so a missing ffmpeg leaves no directory behind.
    check_animation_name(file);
    s.format = format_of(file, {picture_format::gif, picture_format::mp4});
    if (s.format == picture_format::mp4) {
        std::string pattern = file + ".frames-XXXXXX";
        // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards. It is
        // stored only on success, so discard never removes a directory that was not made here.
        if (!::mkdtemp(pattern.data())) s.fail(std::strerror(errno));
        s.frame_dir = pattern;
        return;
    }
    s.temp = file + ".partial";
    // Opened here, so that the file gets the permissions any new file gets (giflib's own open makes it private).
    const int fd = ::open(s.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        s.temp.clear();
        s.fail(std::strerror(errno));
    }
    int error = 0;
    s.gif = EGifOpenFileHandle(fd, &error);
    if (!s.gif) {
        ::close(fd);
        // A constructor that throws gets no destructor call, so each failure from here on has to
        // discard by itself.
        s.discard();
        s.fail(GifErrorString(error));
    }
    // Must precede the screen descriptor, which writes the version: delays and looping need the
    // extension blocks of GIF89a.
    EGifSetGifVersion(s.gif, true);
    s.colours = colours;
    if (s.colours.empty()) s.colours.push_back(PAPER);
    // A colour table is a power of two long.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(s.colours.size())) ++bits;
    // Three colours need 2 bits and a table of 4; the unused entries are black and no pixel refers
    // to them.
    std::vector<GifColorType> table(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t k = 0; k < s.colours.size(); ++k) table[k] = GifColorType{s.colours[k][0], s.colours[k][1], s.colours[k][2]};
    ColorMapObject* map = GifMakeMapObject(1 << bits, table.data());
    const int described = map ? EGifPutScreenDesc(s.gif, width, height, bits, 0, map) : GIF_ERROR;
    // giflib copies the map for its own use, so this one is freed whether or not the call
    // succeeded.
    GifFreeMapObject(map);
    if (described == GIF_ERROR) {
        // Read before discard, which closes the handle and frees the structure.
        const int why = s.gif->Error;
        s.discard();
        s.fail(GifErrorString(why));
    }
    // Played in a loop.
    unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(s.gif, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(s.gif, 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(s.gif) == GIF_ERROR) {
        const int why = s.gif->Error;
        s.discard();
        s.fail(GifErrorString(why));
    }
    s.line.resize(static_cast<std::size_t>(width));
}

animation_writer::~animation_writer() {
    if (state_ && !state_->closed) state_->discard();
}

void animation_writer::add_frame(const rgb_image& frame, int delay_cs) {
    state& s = *state_;
    if (frame.width != s.width || frame.height != s.height) s.fail("the frames differ in size");
    // A GIF stores the delay, in hundredths of a second, in 16 bits. Zero is raised to 1.
    delay_cs = std::clamp(delay_cs, 1, 65535);
    if (s.format == picture_format::mp4) {
        const std::string name = s.frame_dir + "/" + format_message("frame_%06d.png", s.frames++);
        write_png(frame, name);
        // ffmpeg's list wants seconds: a delay of 4 becomes "duration 0.04".
        s.list += "file '" + name + "'\n" + format_message("duration %.2f\n", delay_cs / 100.0);
        s.last_frame = name;
        return;
    }
    GraphicsControlBlock control{};
    // Each frame covers the whole picture, so the one before needs no clearing.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
        EGifPutImageDesc(s.gif, 0, 0, s.width, s.height, false, nullptr) == GIF_ERROR) {
        s.fail(GifErrorString(s.gif->Error));
    }
    for (int y = 0; y < s.height; ++y) {
        const unsigned char* row = &frame.pixels[static_cast<std::size_t>(y) * s.width * 3];
        for (int x = 0; x < s.width; ++x) s.line[x] = s.index_of(row + 3 * x);
        if (EGifPutLine(s.gif, s.line.data(), s.width) == GIF_ERROR) s.fail(GifErrorString(s.gif->Error));
    }
}

void animation_writer::close() {
    state& s = *state_;
    if (s.format == picture_format::gif) {
        int error = 0;
        const int closed = EGifCloseFile(s.gif, &error);
        // Cleared before the check, so that the destructor does not close the handle a second time
        // after a failure; the partial file is still removed.
        s.gif = nullptr;
        if (closed == GIF_ERROR) s.fail(GifErrorString(error));
    } else {
        // The concat list repeats the last frame, or ffmpeg drops its duration.
        const std::string list_file = s.frame_dir + "/frames.txt";
        write_text_file(list_file, s.list + (s.last_frame.empty() ? "" : "file '" + s.last_frame + "'\n"));
        s.temp = s.file + ".partial";
        // The format is named by "-f mp4" because the output name ends in .partial. The pad filter
        // rounds odd sides up, 641 to 642, since yuv420p needs even ones, and "-vsync vfr" keeps
        // the uneven durations.
        const std::vector<std::string> args{"ffmpeg", "-y", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i",
                                            list_file, "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2,format=yuv420p",
                                            "-vsync", "vfr", "-f", "mp4", s.temp};
        std::vector<char*> argv;
        // The pointers lead into `args`, which must outlive the spawn.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) s.fail("ffmpeg did not start");
        int status = 0;
        // A signal can interrupt the wait, so it is repeated until the child has really ended.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.fail("ffmpeg failed (its message is above)");
        std::error_code ignored;
        std::filesystem::remove_all(s.frame_dir, ignored);
        s.frame_dir.clear();
    }
    // The partial file lies beside the target, so the rename replaces an older animation in one
    // step and readers never see half a file.
    if (std::rename(s.temp.c_str(), s.file.c_str()) != 0) s.fail(std::strerror(errno));
    s.temp.clear();
    s.closed = true;
}

} // namespace tools
