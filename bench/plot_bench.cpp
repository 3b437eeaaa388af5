// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform window's peak scan. Prints:
//   plot_scan_10min_mp3_ms   the whole scan of a ten-minute 44.1 kHz stereo MP3
//                            (476 columns), start to the last column, median of 5
#include "benchquick.h"
#include "tavrel/audio/peakscan.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Makes an MP3 with ffmpeg in a temporary directory, has one PeakScan object scan it several times
// over and prints the median wall time. Each run is timed from just before start() to the poll
// that sees done(). A failed ffmpeg call, or a last column left empty, ends the program with 1
// before any figure is printed.
int main() {
    QTemporaryDir tmp;
    const int seconds = benchCount(600, 10);
    const std::string file = tmp.path().toStdString() + "/ten.mp3";
    // Music-like: a gliding tone and noise, 192 kb/s.
    const std::string make =
        "ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*(200+2*t)*t)+0.1*random(0)|"
        "0.3*sin(2*PI*330*t)+0.1*random(1):s=44100:d=" +
        std::to_string(seconds) + "' -c:a libmp3lame -b:a 192k '" + file + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "plot_bench: ffmpeg could not make the MP3\n");
        return 1;
    }
    const int columns = 476;
    // The same length goes into ffmpeg's d= above, so the columns span the whole file: 600 s is
    // 26,460,000 frames, about 55,588 for each of 476 columns.
    const int64_t fpc = audio::PeakScan::framesPerColumn(int64_t(seconds) * 44100, columns, 44100);
    audio::PeakScan scan(columns);
    std::vector<double> ms;
    for (int i = 0; i < benchCount(5, 1); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        scan.start(file, fpc, 44100);
        while (!scan.done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        // The generated sound is not silent at its end, so a zero here means no peak was stored
        // for the last column and the time would be that of a partial scan.
        if (scan.left(columns - 1) == 0) {
            std::fprintf(stderr, "plot_bench: the scan did not reach the last column\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    // Five sorted runs give index 2, the middle one; a single run gives index 0.
    std::printf("plot_scan_10min_mp3_ms %.1f\n", ms[ms.size() / 2]);
    return 0;
}
