// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/interfacekit.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

class QSocketNotifier;
struct libevdev;

// The interface kit on Linux: an input event device (a button box, a key pad
// or a kit seen as one) read through libevdev. Its first 16 keys or buttons,
// in code order, are inputs 0..15. `device` names it: a path (such as a
// /dev/input/by-id link) or the device's name as the kernel reports it.
// While the device is missing or unreadable it is looked for once a second;
// a read that fails because the device went away reports the detach.
class EvdevInterfaceKit : public QObject, public InterfaceKit {
public:
    explicit EvdevInterfaceKit(const QString& device, QObject* parent = nullptr);
    ~EvdevInterfaceKit() override;

    void open() override;
    void close() override;
    bool isAttached() const override { return dev_ != nullptr; }
    // The path opened (empty while detached).
    QString openedPath() const { return path_; }

private:
    bool tryAttach(bool logFailure);
    QString findPath() const;
    void readEvents();
    void detach();

    QString device_;
    QString path_;
    int fd_ = -1;
    libevdev* dev_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<unsigned> codes_; // the key codes of inputs 0..15
    QTimer retry_;
    bool opened_ = false;
};
