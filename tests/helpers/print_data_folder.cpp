// Prints the data folder the window would use: the program file's folder followed by "data".

#include "Unit1.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs(korvan::programDataFolder().toUtf8().constData(), stdout);
    return 0;
}
