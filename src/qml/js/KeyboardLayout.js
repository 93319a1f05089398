.pragma library
// Geometry of the on-screen keyboard and its close button.

function panelWidth(overlayWidth, widthFactor) {
    return Math.min(overlayWidth * widthFactor, overlayWidth * 0.92);
}

// The close button sits beside the panel, just below its top edge and outside its width: a long
// press opens a key's accent pop-up above the keys, anywhere across the panel's width (its frame
// a little beyond the panel's sides and top), and a button above the panel's corner hid the
// pop-up's letters of the keys on that side. Right of the panel,
// else left of it; only a panel that leaves neither side room gets it above its top-right corner.
function closeButtonGeometry(panelX, panelY, panelWidth, parentWidth, parentHeight) {
    var side = Math.min(panelWidth * 0.08, parentHeight * 0.055);
    var gap = Math.round(side * 0.25);
    if (panelX + panelWidth + gap + side <= parentWidth)
        return { side: side, x: panelX + panelWidth + gap, y: panelY + gap };
    if (panelX - gap - side >= 0)
        return { side: side, x: panelX - gap - side, y: panelY + gap };
    return { side: side, x: panelX + panelWidth - side, y: panelY - 1.15 * side };
}
