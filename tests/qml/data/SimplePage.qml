import QtQuick

Item {
    property string label
}
