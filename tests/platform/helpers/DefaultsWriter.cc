// Rewrites the defaults file given as the only argument, once per event-loop
// turn, until it is killed. Every turn sets all keys to the same generation
// number, so any complete file holds one number everywhere.
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    const QByteArray padding(256 * 1024, 'z');
    qint64 generation = defaults.integer(QStringLiteral("generation"));
    bool announced = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++generation;
        defaults.set(QStringLiteral("generation"), generation);
        for (int i = 0; i < 200; ++i)
            defaults.set(QStringLiteral("key%1").arg(i), generation);
        defaults.set(QStringLiteral("padding"), padding);
        if (!announced && defaults.writeCount() > 0) {
            std::puts("ready");
            std::fflush(stdout);
            announced = true;
        }
    });
    timer.start(0);
    return app.exec();
}
