#include "support/testdir.h"

#include <QFile>
#include <gtest/gtest.h>

TestDir::TestDir() {
    EXPECT_TRUE(dir_.isValid());
}

QString TestDir::write(const QString& name, const QByteArray& bytes) const {
    const QString p = path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return p;
}

QByteArray TestDir::read(const QString& name) const {
    QFile f(name.startsWith('/') ? name : path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
