/*
 * Prints one line saying that nothing runs yet, then ends successfully.
 */
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts("zelvora: the application is being built; nothing runs yet.");
    return 0;
}
