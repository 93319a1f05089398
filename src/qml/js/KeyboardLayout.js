.pragma library
// Geometry of the on-screen keyboard and its close button.

function panelWidth(overlayWidth, widthFactor) {
    return Math.min(overlayWidth * widthFactor, overlayWidth * 0.92);
}

// The close button sits above the panel's top-right corner.
function closeButtonGeometry(panelX, panelY, panelWidth, parentHeight) {
    var side = Math.min(panelWidth * 0.08, parentHeight * 0.055);
    return { side: side, x: panelX + panelWidth - side, y: panelY - 1.15 * side };
}
