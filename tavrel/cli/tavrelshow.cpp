// tavrel-show: inspect shows from the command line, through the same code as
// the program.
//
//   tavrel-show dump [--upgrade] FILE.cue
//   tavrel-show write FILE.cue < cues.txt
//
// dump prints one line per cue: the cue number, then every field of the record
// as Name=value, tab-separated, in record order. write reads lines of the same
// form (the number may be left out; fields not given take the values of a new
// cue) and writes a new cue file from them; it refuses to replace a file. The
// new file appears whole or not at all.
#include "common/dialogs.h"
#include "common/safefile.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"
#include "tavrel/show/showformat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace {

constexpr int ExitFailure = 2;

int usage() {
    std::fputs("usage: tavrel-show dump [--upgrade] FILE.cue\n"
               "       tavrel-show write FILE.cue < cues.txt\n",
               stderr);
    return ExitFailure;
}

int fail(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return ExitFailure;
}

void printRecords(const CueFile& file) {
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    const std::vector<CueRecord> records = file.readAll();
    for (size_t i = 0; i < records.size(); ++i) {
        out << (i + 1);
        for (const CueField& f : cueFields())
            out << '\t' << f.name << '=' << fieldText(records[i], f);
        out << '\n';
    }
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int dump(const QString& path, bool upgrade) {
    if (!QFileInfo(path).isFile()) return fail("tavrel-show: no such cue file: " + path);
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
    printRecords(file);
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
        if (!f || !setFieldText(r, *f, parts[i].mid(eq + 1))) {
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
    if (args.size() != 1 ||
        (command != QLatin1String("dump") && command != QLatin1String("write")) ||
        (upgrade && command != QLatin1String("dump")))
        return usage();
    try {
        return command == QLatin1String("dump") ? dump(args.first(), upgrade) : write(args.first());
    } catch (const CueFileError& e) {
        return fail(QStringLiteral("tavrel-show: ") + e.what());
    }
}
