import QtQuick

// First screen: the free Event mode or the paid Studio mode.
Item {
    id: page
    signal razaduvivaSelected()
    signal studioSelected()
    // Off until the page is on screen: each animation step makes a frame, and the window's
    // first frames wait for the page's first drawing.
    property bool animated: true

    Rectangle {
        anchors.fill: parent
        // Drawn with the circles' and cards' material (antialiased rectangles): one shader
        // program fewer to compile before the first frame on a software OpenGL driver.
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0; color: "#150a22" }
            GradientStop { position: 1; color: "#0D0D14" }
        }
    }

    Repeater {
        model: 12
        Rectangle {
            id: circle
            readonly property real startX: (index % 4) * page.width / 4 + Math.sin(index) * 80
            readonly property real startY: (index % 3) * page.height / 3 + Math.cos(index) * 60
            readonly property int dirX: Math.random() < 0.5 ? -1 : 1
            readonly property int dirY: Math.random() < 0.5 ? -1 : 1
            property real driftX: 0
            property real driftY: 0
            width: 60 + 22 * index
            height: width
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.04)
            x: startX + driftX
            y: startY + driftY
            SequentialAnimation on driftX {
                running: page.animated
                loops: Animation.Infinite
                NumberAnimation { to: 120 * circle.dirX; duration: 8000 + 1200 * index; easing.type: Easing.InOutSine }
                NumberAnimation { to: 0; duration: 8000 + 1200 * index; easing.type: Easing.InOutSine }
            }
            SequentialAnimation on driftY {
                running: page.animated
                loops: Animation.Infinite
                NumberAnimation { to: 80 * circle.dirY; duration: 9000 + 1000 * index; easing.type: Easing.InOutSine }
                NumberAnimation { to: 0; duration: 9000 + 1000 * index; easing.type: Easing.InOutSine }
            }
        }
    }

    Column {
        id: heading
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.height * 0.16
        spacing: page.height * 0.02
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Marquelan"
            color: "white"
            font.bold: true
            font.pixelSize: Math.max(1, page.height * 0.07)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Lưu giữ khoảnh khắc người Việt Nam"
            color: "#cccccc"
            font.pixelSize: Math.max(1, page.height * 0.025)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Chọn chế độ sử dụng"
            color: "#888888"
            font.pixelSize: Math.max(1, page.height * 0.022)
        }
    }

    component ModeCard: Rectangle {
        id: card
        property color baseColor
        property color hoverColor
        property color pressColor
        property string icon
        property string mode
        property string caption
        signal clicked()
        width: page.width * 0.20
        height: page.height * 0.26
        radius: 20
        color: area.pressed ? pressColor : (area.containsMouse ? hoverColor : baseColor)
        Behavior on color { enabled: page.animated; ColorAnimation { duration: 150 } }
        Column {
            anchors.centerIn: parent
            spacing: card.height * 0.04
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.icon; color: "white"; font.pixelSize: Math.max(1, card.height * 0.2) }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "RAZADUVIVA"; color: "white"; opacity: 0.85; font.pixelSize: Math.max(1, page.height * 0.018); font.letterSpacing: 2 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.mode; color: "white"; font.bold: true; font.pixelSize: Math.max(1, page.height * 0.04) }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.caption; color: "white"; opacity: 0.85; font.pixelSize: Math.max(1, page.height * 0.018) }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: card.clicked()
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: heading.bottom
        anchors.topMargin: page.height * 0.07
        spacing: page.width * 0.03
        ModeCard {
            objectName: "eventCard"
            baseColor: "#1e6eea"; hoverColor: "#2a7fff"; pressColor: "#1a65d4"
            icon: "📸"; mode: "SỰ KIỆN"; caption: "Chụp ảnh — không thu phí"
            onClicked: page.razaduvivaSelected()
        }
        ModeCard {
            objectName: "studioCard"
            baseColor: "#cc7a00"; hoverColor: "#e8890a"; pressColor: "#b8690a"
            icon: "💰"; mode: "STUDIO"; caption: "Chụp ảnh — có tính phí"
            onClicked: page.studioSelected()
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.height * 0.03
        text: "Powered by Marquelan"
        color: "white"
        opacity: 0.25
        font.pixelSize: Math.max(1, page.height * 0.018)
    }
}
