// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/channelsetup.h"

#include "tavrel/audio/jackrequest.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/audio/jackrequest.h"
#include "tavrel/show/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace audio;

namespace {
// Set-up errors come while a cue is selected or fired, often from a remote
// GO or an advance: nobody has to answer them, so they never block.
void errorBox(const QString& title, const QString& text) {
    ShowNotice(title, text, DialogKind::Error);
}

// In the order of CueSettings::Eq and of the first five CueFx handles; SetParams() walks all three
// with one index, so a change of order has to be made in each of them.
constexpr std::array<int, 5> EqCentres = {80, 250, 1000, 4000, 8000};

// The extension with its dot, as typed (compared case-sensitively).
QString extensionOf(const QString& file) {
    // The directory part goes first, so that a dot in a folder name is not taken for the start of
    // an extension. "intro.v2.WAV" gives ".wav"; a name without a dot gives an empty string.
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}
} // namespace

// ---- DSPs ----

void BalanceDsp(DspHandle, Handle, float* s, int frames, int channels, void* user) {
    // Runs on the audio of a source while the main thread may change the balance, so the value is
    // read once and holds for the whole block. A relaxed load is enough because no other data
    // depends on it. A one-channel source has no pair to balance and passes as it is.
    if (channels < 2 || !user) return;
    const int b = static_cast<RowAudio*>(user)->CueBalance.load(std::memory_order_relaxed);
    if (b == 0) return;
    // Only one side is ever lowered and neither is raised: b = 50 gives left 0.5 and right 1.0, b
    // = -30 gives left 1.0 and right 0.7. The value must stay within -100..100, or a factor turns
    // negative and inverts the signal; SetParams() clamps it. With an odd channel count the last
    // channel is left alone.
    const float left = b > 0 ? 1.0f - b / 100.0f : 1.0f;
    const float right = b < 0 ? 1.0f + b / 100.0f : 1.0f;
    for (int i = 0; i < frames; ++i, s += channels)
        for (int c = 0; c + 1 < channels; c += 2) {
            s[c] *= left;
            s[c + 1] *= right;
        }
}

void MonoDsp(DspHandle, Handle, float* s, int frames, int channels, void*) {
    if (channels < 2) return;
    for (int i = 0; i < frames; ++i, s += channels) {
        // The sum is finished before anything is written back, since the frame is changed in
        // place. Dividing by the channel count keeps the result within the range of the inputs:
        // 0.8 and 0.2 both become 0.5.
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += s[c];
        const float mean = sum / channels;
        for (int c = 0; c < channels; ++c)
            s[c] = mean;
    }
}

// ---- Conversions ----

void CalcPanAndVolume(int l, int r, float& pan, float& volume) {
    // The louder side sets the volume and the pan tells how far the other lies below it. Levels
    // 100 and 50 give volume 1.0 and pan -0.5; 40 and 80 give volume 0.8 and pan 0.5. Equal
    // levels, 0 and 0 among them, are taken out first, so for levels of 0 and up the divisor is
    // the larger one and never zero.
    volume = std::max(l, r) / 100.0f;
    if (l == r)
        pan = 0;
    else if (r < l)
        pan = float(r) / float(l) - 1.0f;
    else
        pan = 1.0f - float(l) / float(r);
}

// The inverse of CalcPanAndVolume(): the side the pan points to gets the full volume, the other
// its share. Pan -0.5 at volume 1.0 gives l = 100 and r = 50. Rounding to whole levels means a
// round trip through other values may not be exact.
void CalcLRFromPanAndVolume(float pan, float volume, int& l, int& r) {
    const auto a = int(RoundHalfEven(double(volume) * 100.0));
    if (pan >= 0) {
        r = a;
        l = int(RoundHalfEven(a * (1.0 - double(pan))));
    } else {
        l = a;
        r = int(RoundHalfEven((double(pan) + 1.0) * a));
    }
}

std::vector<float> SpeakerMatrix(int S, int M, int mask) {
    // The clamped sizes also shape the result, which has M * S values, one row for each output.
    // The caller must pass the real channel counts of mixer and source, so that the matrix fits
    // the two.
    M = std::clamp(M, 1, MaxChannels);
    S = std::clamp(S, 1, MaxChannels);
    std::vector<float> m(size_t(M) * S, 0.0f);
    const auto set = [&](int out, int in, float v) { m[size_t(out) * S + size_t(in)] = v; };
    // One single-speaker bit is enough for the pair bits below 16 to be ignored. Mask 48 (16 + 32)
    // with a stereo source sends half of left plus half of right to outputs 0 and 1. Outputs the
    // mixer lacks are skipped, so a mask that names only such outputs leaves the matrix silent.
    if (mask >= 16) {
        // Single speakers: the source folded to mono onto each one chosen.
        for (int i = 0; i < 8; ++i)
            if ((mask & (16 << i)) && i < M)
                for (int c = 0; c < S; ++c)
                    set(i, c, 1.0f / float(S));
        return m;
    }
    // Larger sources go straight through by channel number. Source channels without an output of
    // the same number are dropped, not folded in: six channels on two outputs keep channels 0 and
    // 1.
    if (mask == 0 && S > 2) {
        for (int j = 0; j < std::min(S, M); ++j)
            set(j, j, 1.0f);
        return m;
    }
    // For mono and stereo, no choice means all four pairs; the loop below then drops those the
    // mixer does not have.
    if (mask == 0) mask = 15;
    for (int k = 0; k < 4; ++k) {
        // A pair needs both of its outputs: k = 2 (outputs 4 and 5) wants M of at least 6. The
        // front pair is exempt, so a one-output mixer still gets output 0.
        if (!(mask & (1 << k)) || (k > 0 && M < 2 * k + 2)) continue;
        for (int j = 2 * k; j <= 2 * k + 1 && j < M; ++j) {
            // Even outputs take the left channel and odd ones the right, so mask 2 with stereo
            // puts left on output 2 and right on output 3. A mono source has only column 0 and
            // feeds both. Wider sources keep their channel numbers, and an output beyond them
            // stays silent.
            if (S <= 2)
                set(j, (j % 2 == 1 && S == 2) ? 1 : 0, 1.0f);
            else if (j < S)
                set(j, j, 1.0f);
        }
    }
    return m;
}

uint32_t SpeakerFlagsFor(int mask, int speakers) {
    static constexpr uint32_t single[8] = {0x11000000, 0x21000000, 0x12000000, 0x22000000,
                                           0x13000000, 0x23000000, 0x14000000, 0x24000000};
    uint32_t f = 0;
    // Single speakers give their flags on any card, whereas the pair masks give none when there
    // are just two speakers.
    if (mask > 15) {
        for (int i = 0; i < 8; ++i)
            if (mask & (16 << i)) f |= single[i];
    } else if (mask > 0 && speakers != 2) {
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k)) f |= uint32_t(k + 1) << 24;
    }
    return f;
}

int CdRoutingMask(int mask, int speakers) {
    // On a stereo card SpeakerMatrix() would skip a pair such as "Rear" (mask 4) and the track
    // would be silent, hence the front pair. Single-speaker masks pass unchanged.
    if (mask == 0 || (mask <= 15 && speakers == 2)) return 1;
    return mask;
}

// Truncates rather than rounds, so the reported length is not past the real end: 12.349 s gives
// 12.34. A negative frame count from the engine is taken as length 0.
double fixfilelength(const AudioEngine& engine, Handle channel) {
    const int64_t frames = engine.length(channel);
    if (frames < 0) return 0;
    return double(Trunc(engine.framesToSeconds(frames) * 100.0)) / 100.0;
}

// ---- Start-up and cards ----

int StartAudio(AudioEngine& engine, const Settings& settings) {
    engine.setBufferLength(settings.BufferLen);
    engine.setLogVolumeCurve(settings.VolumeCurve == 1);
    if (!engine.init(settings.Device)) {
        // A sound server that does not answer is told as a notice (the
        // caller's): a box would hold the keys while the show goes on.
        if (!audio::jackAnswering()) return 0;
        errorBox("Hardware Initialize problem",
                 "Can't initialize the default sound card!\n\rPlease check your hardware "
                 "configuration and restart.");
        return 0;
    }
    engine.setVolume(float(settings.BassLevel));
    // Held to MaxChannels like the sizes in SpeakerMatrix() and mixerSpeakers().
    return std::min(engine.speakers(), MaxChannels);
}

ChannelSetup::ChannelSetup(AudioEngine& engine) : engine_(engine) {}

// Swaps the pointers and leaves the old RowAudio at its address. The DSPs added in setUp() hold
// that address as their user data, so the caller must keep the returned object until the sources
// using it are gone.
std::unique_ptr<RowAudio> ChannelSetup::takeRow(int r) {
    auto fresh = std::make_unique<RowAudio>();
    fresh->CueDspProc = BalanceDsp;
    std::swap(fresh, rows_[size_t(r)]);
    return fresh;
}

// Destroys every old RowAudio, which running DSPs would still point to, so the old rows' sources
// must have ended or been taken out with takeRow() first. Each row is allocated by itself, which
// keeps its address fixed when the vector grows.
void ChannelSetup::resizeRows(int rows) {
    rows_.clear();
    for (int i = 0; i < rows; ++i) {
        rows_.push_back(std::make_unique<RowAudio>());
        rows_.back()->CueDspProc = BalanceDsp;
    }
}

int ChannelSetup::SetSpeakers(int cardIndex, const QString& cardName) {
    if (cardName == "Slave Video") return 0;
    // List positions count from 0 and the engine's device numbers for them from 1.
    const int n = cardIndex + 1;
    // Tries to switch to the card first and opens it only when that fails, so a card already open
    // is not initialised again.
    if (engine_.setDevice(n)) {
        engine_.start();
    } else if (engine_.init(n)) {
        engine_.setDevice(n);
    } else {
        // A sound server that does not answer was told once as a notice;
        // the next cue tries the card again.
        if (!audio::jackAnswering())
            WriteLog("Can't initialize " + cardName + ": " +
                     QString::fromStdString(engine_.deviceError()));
        else
            errorBox("Hardware Initialize problem", "Can't initialize " + cardName + "!");
        return -1;
    }
    // Repeated after each change of card. Curve 2 (Extended Fade) is not an engine curve, so the
    // engine keeps the one it has.
    if (VolumeCurve != 2) engine_.setLogVolumeCurve(VolumeCurve == 1);
    return std::min(engine_.speakers(), MaxChannels);
}

void ChannelSetup::SetVolumeCurve(int curve) {
    VolumeCurve = curve;
    if (curve == 0 || curve == 1) engine_.setLogVolumeCurve(curve == 1);
}

int ChannelSetup::mixerSpeakers() const {
    // At least 1, so that a mixer is still asked for with a valid channel count when the engine
    // reports no speakers.
    return std::clamp(engine_.speakers(), 1, MaxChannels);
}

// ---- Loading ----

Handle ChannelSetup::openSource(const QString& Filename, bool* cd) {
    *cd = false;
    QString file = Filename;
    QString ext = extensionOf(file);
    if (ext == ".m3u") {
        // Set before the file is looked for, so the cue counts as a playlist even when nothing in
        // it can be opened. Without the playlistEntry hook the entry is empty and the load fails
        // like that of a missing file.
        PlaylistCue = true;
        if (!QFile::exists(file)) return 0;
        file = playlistEntry ? playlistEntry(file) : QString();
        if (file.isEmpty()) return 0;
        return openEntry(file);
    }
    if (cue.MonoMode) return engine_.createFileSource(file.toStdString(), SourceMono);
    if (ext == ".cda") {
        // "Track03.cda": the number in the name counts from 1.
        const auto m = QRegularExpression("(\\d+)").match(QFileInfo(file).completeBaseName());
        // "Track03" gives index 2, because the engine call takes tracks from 0; a name without
        // digits gives the first track.
        const int track = m.hasMatch() ? m.captured(1).toInt() - 1 : 0;
        const Handle h = engine_.createCdSource(cdDrive.toStdString(), track);
        if (!h) return 0;
        *cd = true;
        CdTrackCue = true;
        // The hooks must be in place before the load, as the end event is registered only here, on
        // the new source.
        if (cdEndProc) engine_.setSync(h, SyncType::End, 0, cdEndProc, cdEndUser);
        CdAutoContinue = cue.AdvanceCode == 1;
        return h;
    }
    if (ext == ".mid") return engine_.createMidiSource(file.toStdString());
    // .wma, .m4a (AAC or ALAC), .flac, .ac3 and everything else.
    return engine_.createFileSource(file.toStdString());
}

// A playlist's entry: by its extension, without regard to case. CD tracks
// and playlists inside a playlist are not played.
Handle ChannelSetup::openEntry(const QString& file) {
    const QString ext = extensionOf(file);
    if (ext == ".m3u" || ext == ".cda") return 0;
    if (cue.MonoMode) return engine_.createFileSource(file.toStdString(), SourceMono);
    if (ext == ".mid") return engine_.createMidiSource(file.toStdString());
    return engine_.createFileSource(file.toStdString());
}

// Start 10 and stop 25 give 15 s. In a 60 s file, start 10 gives 50 s for a stop of "0", "-1" or
// 5. If either text is not a plain number, both are ignored and the whole file counts. A start
// beyond the end gives 0 rather than a negative length.
double ChannelSetup::cueLength(Handle source) const {
    const double whole = engine_.framesToSeconds(engine_.length(source));
    bool okStart = false, okStop = false;
    const double start = cue.StartTime.trimmed().toDouble(&okStart);
    const double stop = cue.StopTime.trimmed().toDouble(&okStop);
    if (!okStart || !okStop) return whole;
    // "-1" (and "0", not yet measured) stop at the end of the file, and so
    // does a stop time that the cue never reaches.
    if (stop == -1 || stop == 0 || stop <= start) return std::max(0.0, whole - start);
    return stop - start;
}

void ChannelSetup::LoadBass(const QString& Filename) {
    if (LogLevel() > 0) WriteLog("LoadBass");
    if (SelRow < 0 || SelRow >= rowCount()) return;
    RowAudio& r = row(SelRow);
    // A playing mixer ends when its source goes and frees itself; one that
    // never played (a cue loaded again before it was fired) would wait for
    // that end for ever, so it goes now with its source.
    if (r.CueMixer && engine_.isActive(r.CueMixer) == Active::Stopped) {
        engine_.freeChannel(r.CueMixer);
        r.CueMixer = 0;
    } else if (r.CueSource) {
        engine_.freeChannel(r.CueSource);
    }
    r.CueSource = 0;
    // Cleared before openSource(), which sets them again for the kind of file it finds.
    CdTrackCue = PlaylistCue = false;

    bool cd = false;
    CurSource = openSource(Filename, &cd);
    if (!CurSource) {
        LogAt(1, "Sound File problem: can't play " + Filename);
        if (!Quiet)
            errorBox("Sound File problem",
                     "Can't play the file! Please check the format and location.\n\rFile name: " +
                         Filename);
        return;
    }
    // The roles below are recorded only after a full set-up, so a refused file does not replace
    // NormalSource or BackgroundSource. An Independent cue (type "2") is noted in neither.
    if (!setUp(cd)) return;
    r.CueLength = cueLength(CurSource);
    if (cue.CurType == "0") NormalSource = CurSource;
    if (cue.CurType == "1") BackgroundSource = CurSource;
}

// Frees nothing of the row's earlier audio: setUp() overwrites CueSource and CueMixer, so a caller
// that still needs the old handles must copy them first. The cue's start and stop times do not
// count in the length. When `opened` is given, `file` is not used.
Handle ChannelSetup::LoadEntry(const QString& file, const QString& entry,
                               std::unique_ptr<Decoder> opened) {
    if (SelRow < 0 || SelRow >= rowCount()) return 0;
    CurSource = opened ? engine_.createSource(std::move(opened)) : openEntry(file);
    if (!CurSource) {
        errorBox("Sound File problem",
                 "Can't play the file! Please check your playlist.\n\rFile name: " + entry);
        return 0;
    }
    if (!setUp(false)) return 0;
    row(SelRow).CueLength = fixfilelength(engine_, CurSource);
    return CurSource;
}

Handle ChannelSetup::LoadFollower(std::unique_ptr<Decoder> decoder, std::array<FxHandle, 6>& fx) {
    if (SelRow < 0 || SelRow >= rowCount() || !decoder) return 0;
    RowAudio& r = row(SelRow);
    const Handle source = engine_.createSource(std::move(decoder), false, false);
    ChannelInfo info;
    if (!source || !engine_.info(source, &info) || info.originalBits == 8) {
        if (source) engine_.freeChannel(source);
        return 0;
    }
    // SetParams() and SetEq() work through the row's CueFx, so the playing entry's handles are set
    // aside, the new source's are collected in the row and handed out in `fx`, and the old ones go
    // back. Without this, later changes of the equalizer would miss the entry that sounds.
    const std::array<FxHandle, 6> playing = r.CueFx;
    SetParams(source);
    fx = r.CueFx;
    r.CueFx = playing;
    // Shares the row's RowAudio with the playing entry, so one CueBalance serves both. CueDsp
    // keeps the playing entry's handle.
    engine_.addDsp(source, r.CueDspProc ? r.CueDspProc : BalanceDsp, &r, 1);
    if (cue.MonoMode) engine_.addDsp(source, MonoDsp, &r, 1);
    const unsigned flags = InputFreeWithMixer | InputMatrix | InputNoRampIn | InputFollows;
    if (!engine_.addInput(r.CueMixer, source, flags)) {
        // `fx` has been filled by now with effects of the source freed here; it may be used only
        // when the returned handle is not 0.
        engine_.freeChannel(source);
        return 0;
    }
    // SetMixer() routes whatever CurSource and CurMixer name, so they point to the follower for
    // this one call and then return to the current entry.
    const Handle keepSource = CurSource, keepMixer = CurMixer;
    CurSource = source;
    CurMixer = r.CueMixer;
    SetMixer();
    CurSource = keepSource;
    CurMixer = keepMixer;
    return source;
}

// Effects, levels, the DSPs and the mixer of the source just opened
// (CurSource) for row SelRow; false (the source freed) for an 8-bit one.
bool ChannelSetup::setUp(bool cd) {
    RowAudio& r = row(SelRow);
    SetParams(CurSource);
    ChannelInfo info;
    engine_.info(CurSource, &info);
    if (info.originalBits == 8) {
        if (!Quiet)
            errorBox("Cue File problem", "8-bit sources are not allowed. Please select another.");
        engine_.freeChannel(CurSource);
        CurSource = 0;
        return false;
    }
    r.CueSource = CurSource;
    // In mono mode CueDsp ends up holding the handle of the mono DSP, not that of the balance.
    r.CueDsp = engine_.addDsp(CurSource, r.CueDspProc ? r.CueDspProc : BalanceDsp, &r, 1);
    if (cue.MonoMode) r.CueDsp = engine_.addDsp(CurSource, MonoDsp, &r, 1);

    // A CD track's mixer outlives the track: the CD end handler may go on
    // with the next track in it (it is freed when stopped).
    CurMixer = engine_.createMixer(mixerSpeakers(), cd ? MixerAutoFree : MixerEnd | MixerAutoFree);
    // A failure here is only logged and true is still returned, so callers cannot take a non-zero
    // CueMixer for granted.
    if (CurMixer &&
        engine_.addInput(CurMixer, CurSource, InputFreeWithMixer | InputMatrix | InputNoRampIn)) {
        SetMixer();
    } else if (LogLevel() > 0) {
        WriteLog("Mixer error " + QString::number(int(engine_.lastError())));
    }
    r.CueMixer = CurMixer;
    if (CurMixer) engine_.update(CurMixer);
    return true;
}

void ChannelSetup::SetParams(Handle chan) {
    RowAudio& r = row(SelRow);
    // Collects the results of all the steps, so that one failure does not stop the others and at
    // most one box is shown at the end.
    bool ok = true;
    for (int i = 0; i < 5; ++i)
        ok &= (r.CueFx[size_t(i)] = engine_.addFx(chan, FxType::ParamEq)) != 0;
    ok &= (r.CueFx[5] = engine_.addFx(chan, FxType::Reverb)) != 0;
    // Has to follow the loop above, since SetEq() finds its effect in the row's CueFx. Bands count
    // from 1, the arrays from 0.
    for (int band = 1; band <= 5; ++band)
        SetEq(band, EqCentres[size_t(band - 1)], cue.Eq[size_t(band - 1)]);
    ReverbParams rv;
    if (engine_.getReverb(r.CueFx[5], &rv)) {
        const double amount = cue.Reverb1;
        // The cube makes the mix fall slowly near 0 and steeply towards -20: amount 0 gives 0, -10
        // gives -12 and -20 gives -96.
        rv.reverbMix = float(0.012 * amount * amount * amount);
        rv.reverbTime = float(cue.Reverb2);
        rv.highFreqRatio = 0.1f;
        ok &= engine_.setReverb(r.CueFx[5], rv);
    }
    float pan = 0, volume = 0;
    CalcPanAndVolume(cue.LevelL, cue.LevelR, pan, volume);
    if (LogLevel() > 0)
        WriteLog("Channel= " + QString::number(chan) + " Pan= " + QString::number(double(pan)));
    ok &= engine_.setAttribute(chan, Attribute::Pan, pan);
    ok &= engine_.setAttribute(chan, Attribute::Volume, volume);
    // Stored atomically because the balance DSP may be reading it, and clamped so that its factors
    // stay within 0..1.
    r.CueBalance.store(std::clamp(cue.PanSlider, -100, 100));
    if (!ok && !Quiet)
        errorBox("Sound file problem", "The program cannot set the equalizer and reverb. Please "
                                       "check its bitrate and number of channels.");
}

void ChannelSetup::SetEq(int Band, int Center, int Gain) {
    if (Band < 1 || Band > 5 || SelRow < 0 || SelRow >= rowCount()) return;
    const FxHandle fx = row(SelRow).CueFx[size_t(Band - 1)];
    EqParams p;
    // Reads the present settings and then changes three fields, which leaves anything else in them
    // as it was. A band whose effect could not be created ends here without a report.
    if (!engine_.getEq(fx, &p)) return;
    p.center = float(Center);
    p.bandwidth = 12;
    // Gains beyond 15 dB either way are cut: 20 becomes 15.
    p.gain = float(std::clamp(Gain, -15, 15));
    engine_.setEq(fx, p);
}

void ChannelSetup::SetMixer() {
    if (!CurSource) return;
    ChannelInfo src, mix;
    if (!engine_.info(CurSource, &src) || !engine_.info(CurMixer, &mix)) return;
    // Both channel counts come from the engine, so the matrix fits the source as it was really
    // opened. For a CD track on a stereo card, mask 4 becomes 1 first; for a file it would stay 4
    // and leave both outputs silent.
    const int mask = src.cdTrack ? CdRoutingMask(cue.SpeakerMask, mix.channels) : cue.SpeakerMask;
    if (!engine_.setMatrix(CurSource, SpeakerMatrix(src.channels, mix.channels, mask)))
        errorBox("Speaker problem",
                 QString("Could not set speaker configuration.") + "\n\r" +
                     "Error code is: " + QString::number(int(engine_.lastError())));
}
