import QtQuick

// Asks the operator for the printer's ICC file through the booth's touch picker, which opens on
// the system's colour-profile folder (USB drives and Downloads beside it). The printer settings
// (`config`, the printerConfig object) check the file and take it; this only asks for it.
ImageFilePicker {
    id: dialog

    property var config: null
    // The system's colour-profile folder, the picker's first place.
    readonly property string folder: {
        const dir = config ? String(config.systemColorProfileDirectory()) : "";
        return dir.length === 0 ? "" : (dir.charAt(0) === "/" ? "file://" : "file:///") + dir;
    }

    // The path the settings took, or the reason they refused the file.
    signal profileChosen(string path)
    signal profileRejected(string reason)

    title: "Chọn tệp màu (ICC) của máy in"
    multiple: false
    nameFilters: ["*.icc", "*.icm"]
    // The colour-profile folders that exist, each named for what it is.
    extraPlaces: config && config.systemColorProfilePlaces ? config.systemColorProfilePlaces() : []

    onAccepted: (urls) => { if (urls.length > 0) take(urls[0]); }

    function take(fileUrl) {
        if (!config)
            return;
        const path = config.browseForIccProfile(String(fileUrl));
        if (path.length > 0)
            profileChosen(path);
        else
            profileRejected(config.iccLastError());
    }
}
