#include <QtQuickTest>

// Runs every tst_*.qml of this folder against the QML compiled into the program.
QUICK_TEST_MAIN(marquelan_qml)
