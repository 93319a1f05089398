import QtQuick
import QtMultimedia

// The idle screen's background video: endless loop, cropped to fill.
Item {
    id: root
    property url source
    onSourceChanged: { player.source = source; if (source.toString() !== "") player.play(); else player.stop(); }
    VideoOutput { id: output; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectCrop }
    MediaPlayer {
        id: player
        videoOutput: output
        loops: MediaPlayer.Infinite
        onErrorOccurred: (error, text) => console.warn("[IdleScreen] background video:", text)
        // Qt 6.4's FFmpeg player stops at the end despite loops: start it over by hand.
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.EndOfMedia && root.source.toString() !== "") play()
    }
    Component.onDestruction: player.stop()
}
