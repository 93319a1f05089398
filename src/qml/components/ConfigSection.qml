import QtQuick

// Collapsible section of the settings tabs; the content exists only while expanded.
Item {
    id: section
    property string title: ""
    property Component content
    property bool expanded: true
    readonly property int headerHeight: 50

    implicitWidth: 600
    implicitHeight: headerHeight + (expanded ? contentLoader.height + 24 : 0)

    Rectangle {
        id: header
        width: parent.width
        height: section.headerHeight
        radius: 8
        color: section.expanded ? "#1a1d23" : "#15171c"
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: section.title
            color: "#ffffff"
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: section.expanded ? "▼" : "▶"
            color: "#aaaaaa"
            font.pixelSize: 14
        }
        MouseArea {
            anchors.fill: parent
            onClicked: section.expanded = !section.expanded
        }
    }

    Loader {
        id: contentLoader
        active: section.expanded
        sourceComponent: section.content
        x: 16
        y: header.height + 12
        width: section.width - 32
        height: item ? item.implicitHeight : 0
        opacity: status === Loader.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
