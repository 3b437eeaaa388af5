// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/listedit.h"

#include "common/dialogs.h"
#include "tavrel/show/show.h"

// Runs the cue list's delete and paste commands against the show's file and fills the clipboards
// that paste draws on. deleteRow, deleteRange and paste hand their write to change as a callback;
// it calls dobackup first, then the write, then reads the cues again so that the list matches the
// file. A CueFileError from the backup or the write also leads to a fresh read, before the
// operator is told, and the result is false. copy and copyRange only read the file, so they do not
// go through change.
bool ListEdit::change(const std::function<void()>& write) {
    try {
        show_.dobackup();
        write();
    } catch (const CueFileError& e) {
        show_.ReadCues(show_.cueFilePath());
        ShowCueFileError(e);
        return false;
    }
    show_.ReadCues(show_.cueFilePath());
    return true;
}

bool ListEdit::deleteRow(int row) {
    if (row < 0 || row >= show_.file().count()) return false;
    // The cue named as the list shows it, so the operator sees what goes.
    const QString description =
        row < show_.rowCount() ? show_.listRows()[size_t(row)].description : QString();
    // A description of nothing but spaces is left out, so the question does not end in a blank
    // line.
    const QString named = description.trimmed().isEmpty() ? QString() : "\n" + description;
    if (ShowMessage(QStringLiteral("Deleting a Cue"),
                    "Delete Cue #" + QString::number(row + 1) + '?' + named,
                    DialogKind::Confirmation, Yes | No) != Yes)
        return false;
    return change([&] { show_.file().removeRange(row, row); });
}

bool ListEdit::deleteRange(int first, int last) {
    if (first > last) std::swap(first, last);
    if (first < 0 || first >= show_.file().count()) return false;
    if (ShowMessage(QStringLiteral("Deleting Multiple Cues"),
                    "Delete Cues #" + QString::number(first + 1) + " thru #" +
                        QString::number(last + 1) + '?',
                    DialogKind::Confirmation, Yes | No) != Yes)
        return false;
    return change([&] { show_.file().removeRange(first, last); });
}

void ListEdit::copy(int row) {
    try {
        // The read comes before the flags: if it throws, the earlier clipboard and mode stay in
        // force.
        single_ = show_.file().read(row);
        haveSingle_ = true;
        rangeMode_ = false;
    } catch (const CueFileError& e) {
        ShowMessage(QStringLiteral("Copy"), QString::fromStdString(e.what()), DialogKind::Error,
                    Ok);
    }
}

bool ListEdit::copyRange(int first, int last) {
    if (first > last) std::swap(first, last);
    // Both ends count: rows 0 to 23 make 24 cues and pass, rows 0 to 24 make 25 and are refused.
    if (last - first + 1 > RangeClipboardSize) {
        ShowMessage(
            QStringLiteral("Selected Cue Limit"),
            QStringLiteral("There is a 24 cue limit on selected cues. Please select fewer."),
            DialogKind::Error, Ok);
        return false;
    }
    try {
        // Collected in a local list, so a read that fails halfway leaves range_ and the mode
        // untouched.
        std::vector<CueRecord> records;
        for (int i = first; i <= last; ++i)
            records.push_back(show_.file().read(i));
        range_ = std::move(records);
        rangeMode_ = true;
    } catch (const CueFileError& e) {
        ShowMessage(QStringLiteral("Copy"), QString::fromStdString(e.what()), DialogKind::Error,
                    Ok);
        return false;
    }
    return true;
}

bool ListEdit::paste(int row) {
    if (!rangeMode_ && !haveSingle_) return false;
    const std::vector<CueRecord> records = rangeMode_ ? range_ : std::vector{single_};
    row = std::clamp(row, 0, show_.file().count());
    const bool done = change([&] { show_.file().insertRecords(row, records); });
    // After a failed write the range mode stays on, so the same range can be pasted again.
    if (done) rangeMode_ = false;
    return done;
}
