// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A media folder as a sound designer's desktop holds one: names with
// capitals, accents, Cyrillic, Polish, CJK, an emoji folder, spaces, quotes,
// wildcard characters, a backslash, two names that differ only in case,
// nested folders, a symbolic link, and the names a cue cannot hold (a ";",
// too long) or that cannot be read. Each playable file is a tone of its own
// frequency between silences, so a recording tells which file played.
#include "audio/testmedia.h"
#include "support/jackserver.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct HostileMedia {
    struct File {
        QString name; // below the tree's folder
        double hz;    // 0: silence
    };
    // The playable files in the order a show plays them: a silence first (so
    // a recorder that connects late misses nothing), then one tone each.
    static std::vector<File> playable() {
        return {{"Lead-in silence.wav", 0},
                {"Caps Music.WAV", 400},
                {"Музыка/Трек 1.wav", 500},
                {"Łódź/Café.wav", 600},
                {"🎭 Stage/雨の音.flac", 700},
                {"It's \"quoted\".wav", 800},
                {"a\\b.wav", 900},
                {"star*.wav", 1000},
                {"Deep/er/Nested/q?.wav", 1100},
                {"Deep/er/Nested/Take.wav", 1200},
                {"Deep/er/Nested/take.wav", 1300},
                {"Link to tone.wav", 1400}}; // a link to a file outside the tree
    }
    static constexpr int Rate = 44100;
    static constexpr double ToneSeconds = 0.4, GapSeconds = 0.12;

    // Makes the tree in `dir`/`tree`; returns false when a tool failed.
    static bool make(const TestDir& dir, const QString& tree) {
        for (const File& f : playable()) {
            const QString path = tree + '/' + f.name;
            QDir().mkpath(QFileInfo(dir.path(path)).absolutePath());
            if (f.name.startsWith("Link to")) {
                QDir().mkpath(dir.path("Elsewhere"));
                writeTone(dir, "Elsewhere/Linked target.wav", f.hz);
                if (!QFile::link(dir.path("Elsewhere/Linked target.wav"), dir.path(path)))
                    return false;
            } else if (path.endsWith(".flac")) {
                const QString wav = writeTone(dir, tree + "/flac source.wav", f.hz);
                if (!ffmpeg({"-i", wav, "-c:a", "flac", dir.path(path)})) return false;
                QFile::remove(wav);
            } else {
                writeTone(dir, path, f.hz);
            }
        }
        for (const QString& name : refused())
            writeTone(dir, tree + '/' + name, 300);
        // A file that cannot be read: without read permission, which root
        // has anyway, so for root a link whose target is gone.
        if (::geteuid() != 0) {
            writeTone(dir, tree + "/Unreadable.wav", 300);
            return ::chmod(QFile::encodeName(dir.path(tree + "/Unreadable.wav")), 0) == 0;
        }
        return QFile::link(dir.path(tree + "/gone.wav"), dir.path(tree + "/Unreadable.wav"));
    }
    // The files a cue cannot name: a ";" (the video part's separator) and a
    // name longer than a cue holds.
    static QStringList refused() { return {"semi;colon.wav", QString(60, QChar(0x0436)) + ".wav"}; }
    // The full paths of the playable files, in their order.
    static QStringList paths(const TestDir& dir, const QString& tree) {
        QStringList out;
        for (const File& f : playable())
            out << dir.path(tree + '/' + f.name);
        return out;
    }
    // The tones a show of the playable files gives, in order.
    static std::vector<double> tones() {
        std::vector<double> out;
        for (const File& f : playable())
            if (f.hz > 0) out.push_back(f.hz);
        return out;
    }
    // The recorder's tones, each matched to the nearest expected one (within
    // 3%), for a readable comparison; unmatched ones as heard.
    static std::vector<double> rounded(const std::vector<double>& heard) {
        std::vector<double> out;
        for (double h : heard) {
            double best = h;
            for (double t : tones())
                if (std::abs(h - t) < t * 0.03) best = t;
            out.push_back(best);
        }
        return out;
    }

private:
    // Silence, the tone, silence: a mono float WAV (3 s of silence for hz 0).
    static QString writeTone(const TestDir& dir, const QString& name, double hz) {
        const int gap = int(GapSeconds * Rate), tone = int(ToneSeconds * Rate);
        return writeFloatWav(dir, name, hz > 0 ? 2 * gap + tone : 3 * Rate, 1, [=](int i, int) {
            if (hz <= 0 || i < gap || i >= gap + tone) return 0.0f;
            return float(0.5 * std::sin(2 * M_PI * hz * (i - gap) / Rate));
        });
    }
};
