#include "ui/programlook.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void applyProgramLook(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    // The pictures cover the tray and the title bar; the scalable icon is for the desktop.
    QIcon icon;
    for (const auto* file :
         {":/icons/zegarnik-16.png", ":/icons/zegarnik-32.png", ":/icons/zegarnik-48.png"})
        icon.addFile(QString::fromLatin1(file));
    QApplication::setWindowIcon(icon);
}
