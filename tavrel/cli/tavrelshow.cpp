// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-show: shows on the command line, through the same code as the
// program, so that a production can be scripted.
//
//   tavrel-show dump [--upgrade] FILE.cue
//   tavrel-show write FILE.cue < cues.txt
//   tavrel-show csv FILE.cue [OUT.csv]
//   tavrel-show descriptions FILE.cue [OUT.txt]
//   tavrel-show build NEW.cue MEDIA...
//   tavrel-show append FILE.cue OTHER.cue
//   tavrel-show bundle FILE.cue DIR
//   tavrel-show relocate FILE.cue DIR
//   tavrel-show import --layout A|B|C OLD.cue NEW.cue
//   tavrel-show check FILE.cue
//
// dump prints one line per cue: the cue number, then every field of the record
// as Name=value, tab-separated, in record order; in texts a backslash, tab,
// line break or control character is escaped ("\\", "\t", "\n", "\r",
// "\xHH") and numbers read back to the same bits, so dump and write round-trip. write reads lines
// of the same form (the number may be left out; fields not given take the values of a new cue) and
// writes a new cue file from them; it refuses to replace a file. The new file appears whole or not
// at all.
//
// The other commands do what the File menu's commands of the same names do;
// build and import take their defaults from --settings FILE (tavrel.ini) when
// given. build, import and the exports refuse to replace an existing file
// unless --force is given. bundle is the backup with sound files into a folder. check lists the
// problems a show would meet on stage, one line per problem with the cue
// number, and exits with 1 when it finds any. Every command exits with 2 and a
// message when it fails.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/safefile.h"
#include "tavrel/playback/showreport.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"
#include "tavrel/show/showformat.h"
#include "tavrel/tools/cueexport.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/cueimport.h"
#include "tavrel/tools/showcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr int ExitFailure = 2;

// --force: build, import and the exports may replace an existing file.
bool replaceTargets = false;

// Empty when `path` may be written; else the refusal.
QString refusalToReplace(const QString& path) {
    if (replaceTargets || !QFileInfo::exists(path)) return {};
    return "tavrel-show: " + path + " exists; not replaced (use --force to replace it)";
}

const char* const UsageText =
    "usage: tavrel-show dump [--upgrade] FILE.cue\n"
    "       tavrel-show write FILE.cue < cues.txt\n"
    "       tavrel-show csv FILE.cue [OUT.csv]\n"
    "       tavrel-show descriptions FILE.cue [OUT.txt]\n"
    "       tavrel-show [--settings tavrel.ini] build NEW.cue MEDIA...\n"
    "       tavrel-show append FILE.cue OTHER.cue\n"
    "       tavrel-show bundle FILE.cue DIR\n"
    "       tavrel-show relocate FILE.cue DIR\n"
    "       tavrel-show [--settings tavrel.ini] import --layout A|B|C OLD.cue NEW.cue\n"
    "       tavrel-show check FILE.cue\n"
    "       tavrel-show report ShowReport.txt [OUT.csv]\n"
    "       tavrel-show --help | --version\n"
    "build, import, csv, descriptions and report replace an existing file only with --force.\n";

int usage() {
    std::fputs(UsageText, stderr);
    return ExitFailure;
}

// --help and --version answer on standard output and succeed.
std::optional<int> helpOrVersion(const QStringList& args) {
    if (args.size() != 1) return std::nullopt;
    const QString& a = args.first();
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
        std::puts("tavrel-show " TAVREL_VERSION);
        return 0;
    }
    return std::nullopt;
}

int fail(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return ExitFailure;
}

// Texts in a dump line: a backslash, tab, line break or other control
// character is written as an escape ("\\", "\t", "\n", "\r", "\xHH"), so a
// line holds one cue and write reads every text back exactly.
QString escapeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

std::optional<QString> unescapeText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        ++i;
        if (next == '\\')
            out += '\\';
        else if (next == 't')
            out += '\t';
        else if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else if (next == 'x' && i + 2 < text.size()) {
            bool ok = false;
            const ushort code = text.mid(i + 1, 2).toUShort(&ok, 16);
            if (!ok) return std::nullopt;
            out += QChar(code);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// False when the output could not be written (a full disk, a closed pipe).
bool printRecords(const CueFile& file) {
    // One record at a time: a show of any size is written out without being
    // held in memory.
    for (int i = 0; i < file.count(); ++i) {
        const CueRecord record = file.read(i);
        QString line = QString::number(i + 1);
        for (const CueField& f : cueFields()) {
            const QString text = fieldText(record, f);
            line +=
                '\t' + QLatin1String(f.name) + '=' + (f.maxLength > 0 ? escapeText(text) : text);
        }
        const QByteArray bytes = (line + '\n').toUtf8();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
            return false;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int dump(const QString& path, bool upgrade) {
    if (!QFileInfo(path).isFile()) return fail("tavrel-show: no such cue file: " + path);
    if (CueFile::tooLarge(path))
        return fail(QStringLiteral("tavrel-show: %1 is too large to be a show (a show holds at "
                                   "most %2 cues)")
                        .arg(path)
                        .arg(CueFile::MaxCues));
    CueFile file;
    if (!file.open(path)) return fail("tavrel-show: cannot open " + path);
    if (file.count() == 0) return 0;

    const QString mismatch = QStringLiteral(
        "Tavrel file mismatch: Cue file appears to be from an earlier version. Please import it "
        "before use.");
    CueFileFormat format = checkFormat(file.read(0));
    if (format == CueFileFormat::PreviousLayout) {
        file.close();
        if (!isPreviousLayout(readFile(path))) return fail(mismatch);
        if (!upgrade)
            return fail("tavrel-show: " + path +
                        " is a cue file of the earlier 380-byte layout; run with --upgrade to "
                        "update it (the old file is kept as " +
                        QFileInfo(upgradedOldName(path)).fileName() + ")");
        const UpgradeResult result = upgradePreviousLayout(path);
        if (result.status == UpgradeResult::NotPreviousLayout) return fail(mismatch);
        if (result.status == UpgradeResult::Failed) return fail("tavrel-show: " + result.failure);
        std::fprintf(stderr, "tavrel-show: %s updated; the old file is %s\n", qPrintable(path),
                     qPrintable(result.oldName));
        if (!file.open(path)) return fail("tavrel-show: cannot open " + path);
        if (file.count() == 0) return 0;
        format = checkFormat(file.read(0));
    }
    if (format != CueFileFormat::Current) return fail(mismatch);
    if (!printRecords(file))
        return fail(QStringLiteral("tavrel-show: could not write the dump: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    return 0;
}

// One cue from a line of "Name=value" fields.
std::optional<CueRecord> parseCueLine(const QString& line, int lineNo, QString& error) {
    CueRecord r = newCueRecord(Settings{});
    const QStringList parts = line.split('\t');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0) {
            if (i == 0) continue; // the cue number
            error = QStringLiteral("line %1: \"%2\" is not Name=value").arg(lineNo).arg(parts[i]);
            return std::nullopt;
        }
        const QString name = parts[i].left(eq);
        const CueField* f = findCueField(name);
        const std::optional<QString> value =
            f && f->maxLength > 0 ? unescapeText(parts[i].mid(eq + 1)) : parts[i].mid(eq + 1);
        if (!f || !value || !setFieldText(r, *f, *value)) {
            error = QStringLiteral("line %1: bad field \"%2\"").arg(lineNo).arg(parts[i]);
            return std::nullopt;
        }
    }
    return r;
}

int write(const QString& path) {
    if (QFileInfo::exists(path)) return fail("tavrel-show: " + path + " exists; not replaced");
    QTextStream in(stdin);
    in.setEncoding(QStringConverter::Utf8);
    std::vector<CueRecord> cues;
    for (int lineNo = 1; !in.atEnd(); ++lineNo) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty()) continue;
        QString error;
        const auto r = parseCueLine(line, lineNo, error);
        if (!r) return fail("tavrel-show: " + error);
        cues.push_back(*r);
    }
    QByteArray bytes;
    for (const CueRecord& r : cues) {
        const CueRecord::Bytes record = r.toBytes();
        bytes.append(reinterpret_cast<const char*>(record.data()), CueRecord::Size);
    }
    // The show appears whole under its name or not at all.
    if (const QString failure = SafeFile::write(path, bytes, {{}, false, {}}); !failure.isEmpty())
        return fail("tavrel-show: " + failure);
    return 0;
}

// The file tools ---------------------------------------------------------------

std::optional<std::vector<CueRecord>> readShowOrSay(const QString& path) {
    QString failure;
    auto records = CueFileTools::readShow(path, failure);
    if (!records) std::fprintf(stderr, "tavrel-show: %s\n", qPrintable(failure));
    return records;
}

int writeOut(const QString& path, const QByteArray& bytes) {
    if (const QString refused = refusalToReplace(path); !refused.isEmpty()) return fail(refused);
    if (const QString failure = SafeFile::write(path, bytes); !failure.isEmpty())
        return fail("tavrel-show: " + failure);
    return 0;
}

int exportCsv(const QStringList& args) {
    const auto records = readShowOrSay(args[0]);
    if (!records) return ExitFailure;
    return writeOut(args.size() > 1 ? args[1] : CueExport::csvPath(args[0]),
                    CueExport::csv(*records));
}

int exportDescriptions(const QStringList& args) {
    const auto records = readShowOrSay(args[0]);
    if (!records) return ExitFailure;
    const QString out = args.size() > 1 ? args[1] : CueExport::descriptionsPath(args[0]);
    if (const int status = writeOut(out, CueExport::descriptions(*records)); status != 0)
        return status;
    std::printf("Cue descriptions saved to: %s\n", qPrintable(out));
    return 0;
}

int build(const QStringList& args, const Settings& settings) {
    if (const QString refused = refusalToReplace(args[0]); !refused.isEmpty()) return fail(refused);
    QStringList media;
    for (const QString& file : args.mid(1)) {
        if (!QFileInfo(file).isFile()) return fail("tavrel-show: no such file: " + file);
        media << QFileInfo(file).absoluteFilePath();
    }
    const CueFileTools::BuildResult built =
        CueFileTools::buildCues(media, settings, settings.MasterLevel);
    for (const QString& why : built.unreadable)
        std::fprintf(stderr, "Copy problem: %s\n", qPrintable(why));
    for (const QString& why : built.refused)
        std::fprintf(stderr, "tavrel-show: not added: %s\n", qPrintable(why));
    if (const QString failure = CueFileTools::writeShow(args[0], built.records); !failure.isEmpty())
        return fail("tavrel-show: " + failure);
    return built.refused.isEmpty() && built.unreadable.isEmpty() ? 0 : 1;
}

int append(const QStringList& args) {
    if (const QString failure = CueFileTools::appendShow(args[0], args[1]); !failure.isEmpty())
        return fail("tavrel-show: " + failure);
    return 0;
}

// Problems that leave the result incomplete exit with 1.
int bundle(const QStringList& args) {
    if (!QDir().mkpath(args[1])) return fail("tavrel-show: cannot make the folder " + args[1]);
    const QString target = QDir(args[1]).absoluteFilePath(QFileInfo(args[0]).fileName());
    const CueFileTools::BackupReport report = CueFileTools::backupShow(args[0], target, true);
    if (!report.failure.isEmpty()) return fail("tavrel-show: " + report.failure);
    std::printf("%s\n%s\n", qPrintable(target),
                qPrintable(report.summary().replace(QStringLiteral("\n\r"), QStringLiteral("\n"))));
    return report.missing.isEmpty() && report.errors.isEmpty() ? 0 : 1;
}

int relocate(const QStringList& args) {
    if (!QFileInfo(args[1]).isDir()) return fail("tavrel-show: no such folder: " + args[1]);
    QString failure;
    auto records = CueFileTools::readShow(args[0], failure);
    if (!records && QFileInfo(args[0]).isFile()) { // an earlier layout is updated first
        const UpgradeResult upgrade = upgradePreviousLayout(args[0]);
        if (upgrade.status == UpgradeResult::Upgraded) {
            std::fprintf(stderr, "tavrel-show: %s updated; the old file is %s\n",
                         qPrintable(args[0]), qPrintable(upgrade.oldName));
            records = CueFileTools::readShow(args[0], failure);
        }
    }
    if (!records) return fail("tavrel-show: " + failure);
    CueFileTools::RelocateReport report;
    failure =
        CueFileTools::writeShow(args[0], CueFileTools::relocateCues(*records, args[1], report));
    if (!failure.isEmpty()) return fail("tavrel-show: " + failure);
    std::printf("%d files relocated\n", report.relocated);
    for (const QString& warning : report.warnings)
        std::printf("warning: %s\n", qPrintable(warning));
    for (const QString& file : report.notFound)
        std::printf("not found: %s\n", qPrintable(file));
    return report.notFound.isEmpty() ? 0 : 1;
}

int import(QStringList args, const Settings& settings) {
    const qsizetype at = args.indexOf(QStringLiteral("--layout"));
    if (at < 0 || at + 1 >= args.size()) return usage();
    const auto layout = CueImport::layoutNamed(args[at + 1]);
    args.remove(at, 2);
    if (!layout || args.size() != 2) return usage();
    if (!QFileInfo(args[0]).isFile()) return fail("tavrel-show: no such cue file: " + args[0]);
    if (const QString refused = refusalToReplace(args[1]); !refused.isEmpty()) return fail(refused);
    if (const QString failure = CueImport::importFile(*layout, args[0], args[1], settings);
        !failure.isEmpty())
        return fail("tavrel-show: " + failure);
    return 0;
}

int check(const QStringList& args) {
    const auto records = readShowOrSay(args[0]);
    if (!records) return ExitFailure;
    ShowCheck check(QFileInfo(args[0]).absolutePath());
    const std::vector<ShowCheck::Problem> problems = check.run(*records);
    for (const ShowCheck::Problem& p : problems)
        std::printf("%s\n", qPrintable(p.line()));
    return problems.empty() ? 0 : 1;
}

// The show report (the GO record) as CSV, to OUT.csv or the standard output.
int report(const QStringList& args) {
    if (!QFileInfo(args[0]).isFile()) return fail("tavrel-show: no such show report: " + args[0]);
    int skipped = 0;
    const QByteArray csv = showReportCsv(readShowReport(args[0], &skipped)).toUtf8();
    if (skipped > 0)
        std::fprintf(stderr, "tavrel-show: %d lines of %s are not report lines (skipped)\n",
                     skipped, qPrintable(args[0]));
    if (args.size() < 2) {
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
        return 0;
    }
    return writeOut(args[1], csv);
}

int runTool(const QString& command, const QStringList& args, const Settings& settings) {
    const auto is = [&](const char* name, qsizetype min, qsizetype max) {
        return command == QLatin1String(name) && args.size() >= min && args.size() <= max;
    };
    if (is("csv", 1, 2)) return exportCsv(args);
    if (is("descriptions", 1, 2)) return exportDescriptions(args);
    if (is("build", 2, 100000)) return build(args, settings);
    if (is("append", 2, 2)) return append(args);
    if (is("bundle", 2, 2)) return bundle(args);
    if (is("relocate", 2, 2)) return relocate(args);
    if (is("import", 4, 4)) return import(args, settings);
    if (is("check", 1, 1)) return check(args);
    if (is("report", 1, 2)) return report(args);
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (const auto answered = helpOrVersion(args)) return *answered;
    replaceTargets = args.removeAll(QStringLiteral("--force")) > 0;
    Settings settings;
    if (args.size() >= 2 && args.first() == QLatin1String("--settings")) {
        args.removeFirst();
        settings.read(IniFile(args.takeFirst()));
    }
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("dump") || command == QLatin1String("write")) {
            const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
            if (args.size() != 1 || (upgrade && command != QLatin1String("dump"))) return usage();
            return command == QLatin1String("dump") ? dump(args.first(), upgrade)
                                                    : write(args.first());
        }
        return runTool(command, args, settings);
    } catch (const CueFileError& e) {
        return fail(QStringLiteral("tavrel-show: ") + e.what());
    }
}
