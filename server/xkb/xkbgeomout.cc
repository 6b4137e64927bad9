// The geometry section of keymap source: shapes and their outlines,
// sections with rows, doodads and overlays.
#include <cstring>
#include <string>

#include "core/property/atom.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbtext.h"

namespace {

constexpr unsigned F = XkbXKBFile;

// The pointer lives as long as the string. Passing a temporary is fine inside one fprintf call,
// since temporaries last to the end of the full expression, but the result must not be kept beyond
// that.
const char* C(const std::string& s) {
    return s.c_str();
}
std::string FP(int v, unsigned format = F) {
    return XkbGeomFPText(v, format);
}
std::string Esc(const char* s) {
    return XkbStringText(s, F);
}
// Gives printf-style callers a real string where a field is null.
const char* Raw(const char* s) {
    return s ? s : "";
}
std::string KeyName(const char* name) {
    return XkbKeyNameText(name, F);
}
// An index past the colours, or a colour without a spec, gives an empty string, so a bad index in
// a key or doodad still yields well-formed output.
const char* ColorSpec(const XkbGeometry* geom, unsigned index) {
    return index < geom->numColors ? Raw(geom->colors[index].spec) : "";
}
std::string ShapeName(const XkbGeometry* geom, unsigned index) {
    return index < geom->numShapes ? XkbAtomText(nullptr, geom->shapes[index].name, XkbMessage)
                                   : std::string();
}

// shape is null for a shape's lone outline, which drops the approx and primary labels and the line
// break after the corner. first indents the opening line and indent the continuation lines.
void WriteXKBOutline(FILE* file, const XkbGeomShape* shape, const XkbGeomOutline* outline,
                     int lastRadius, int first, int indent) {
    std::string ind = XkbIndentText(indent);
    fputs(C(XkbIndentText(first)), file);
    // The radius is written just where it changes from lastRadius. Outlines with radii 0, 3, 3, 5,
    // starting from 0, get a corner entry on the second and the fourth.
    if (outline->cornerRadius != lastRadius) {
        fprintf(file, "corner= %s,", C(FP(outline->cornerRadius, XkbMessage)));
        if (shape) fprintf(file, "\n%s", C(ind));
    }
    if (shape) {
        // Compared by address, so outline must be the element inside the shape's array and not a
        // copy. An outline that is both is labelled approx.
        if (outline == shape->approx)
            fputs("approx= ", file);
        else if (outline == shape->primary)
            fputs("primary= ", file);
    }
    fputs("{", file);
    // Four points go on a line: with six points, a break comes before index 4 and the last two
    // share the second line.
    for (int p = 0; p < outline->numPoints; p++) {
        if (p == 0)
            fputs(" ", file);
        else if (p % 4 == 0)
            fprintf(file, ",\n%s  ", C(ind));
        else
            fputs(", ", file);
        fprintf(file, "[ %3s, %3s ]", C(FP(outline->points[p].x)), C(FP(outline->points[p].y)));
    }
    fputs(" }", file);
}

void WriteXKBDoodad(FILE* file, const XkbGeometry* geom, const XkbGeomDoodad* d, int indent) {
    std::string s = XkbIndentText(indent);
    // Points into s, which therefore has to stay alive and unchanged for the whole function.
    const char* i = C(s);
    fprintf(file, "%s%s \"%s\" {\n", i, C(XkbDoodadTypeText(d->type, XkbMessage)),
            C(XkbAtomText(nullptr, d->name, XkbMessage)));
    fprintf(file, "%s    top=      %s;\n", i, C(FP(d->top)));
    fprintf(file, "%s    left=     %s;\n", i, C(FP(d->left)));
    fprintf(file, "%s    priority= %d;\n", i, d->priority);
    // Shared by the outline, solid and logo kinds. A zero angle and colour index 0 are left out,
    // so a missing color line stands for the first colour.
    auto shapeLines = [&] {
        if (d->angle != 0) fprintf(file, "%s    angle=  %s;\n", i, C(FP(d->angle)));
        if (d->colorIndex != 0)
            fprintf(file, "%s    color= \"%s\";\n", i, C(Esc(ColorSpec(geom, d->colorIndex))));
        fprintf(file, "%s    shape= \"%s\";\n", i, C(ShapeName(geom, d->shapeIndex)));
    };
    switch (d->type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
        shapeLines();
        break;
    case XkbTextDoodad:
        if (d->angle != 0) fprintf(file, "%s    angle=  %s;\n", i, C(FP(d->angle)));
        if (d->width != 0) fprintf(file, "%s    width=  %s;\n", i, C(FP(d->width)));
        if (d->height != 0) fprintf(file, "%s    height=  %s;\n", i, C(FP(d->height)));
        if (d->colorIndex != 0)
            fprintf(file, "%s    color= \"%s\";\n", i, C(Esc(ColorSpec(geom, d->colorIndex))));
        fprintf(file, "%s    XFont= \"%s\";\n", i, C(Esc(d->font)));
        fprintf(file, "%s    text=  \"%s\";\n", i, C(Esc(d->text)));
        break;
    case XkbIndicatorDoodad:
        // Both indicator colours are written even when their index is 0, unlike the color line of
        // the other kinds.
        fprintf(file, "%s    onColor= \"%s\";\n", i, C(Esc(ColorSpec(geom, d->onColorIndex))));
        fprintf(file, "%s    offColor= \"%s\";\n", i, C(Esc(ColorSpec(geom, d->offColorIndex))));
        fprintf(file, "%s    shape= \"%s\";\n", i, C(ShapeName(geom, d->shapeIndex)));
        break;
    case XkbLogoDoodad:
        fprintf(file, "%s    logoName= \"%s\";\n", i, C(Esc(d->logoName)));
        shapeLines();
        break;
    // An unknown kind still gets its common lines and the closing brace.
    default:
        break;
    }
    fprintf(file, "%s};\n", i);
}

void WriteXKBOverlay(FILE* file, const XkbGeomOverlay* ol, int indent) {
    std::string s = XkbIndentText(indent);
    const char* i = C(s);
    if (ol->name != None)
        fprintf(file, "%soverlay \"%s\" {\n", i, C(XkbAtomText(nullptr, ol->name, XkbMessage)));
    else
        fprintf(file, "%soverlay {\n", i);
    // Counts keys across rows, so rows leave no mark in the output. With rows of 3 and 2 keys, the
    // fifth key has n = 4 and starts a new line.
    int n = 0;
    for (int r = 0; r < ol->numRows; r++) {
        const XkbGeomOverlayRow& row = ol->rows[r];
        for (int k = 0; k < row.numKeys; k++, n++) {
            std::string under = KeyName(row.keys[k].under), over = KeyName(row.keys[k].over);
            if (n == 0)
                fprintf(file, "%s    %6s=%6s", i, C(under), C(over));
            else if (n % 4 == 0)
                fprintf(file, ",\n%s    %6s=%6s", i, C(under), C(over));
            else
                fprintf(file, ", %6s=%6s", C(under), C(over));
        }
    }
    fprintf(file, "\n%s};\n", i);
}

void WriteXKBSection(FILE* file, const XkbGeometry* geom, const XkbGeomSection* s) {
    std::string name = XkbAtomText(nullptr, s->name, XkbMessage);
    fprintf(file, "    section \"%s\" {\n", C(name));
    // Without keys in the first row no key colour is the default.
    int dfltColor = -1;
    // The first key of the first row sets the section's default colour, and keys that share it
    // need no color entry. When there is no such key, dfltColor stays -1, which no 8-bit colour
    // index equals, so keys in later rows name their colour.
    if (s->numRows > 0 && s->rows[0].numKeys > 0) {
        dfltColor = s->rows[0].keys[0].colorIndex;
        fprintf(file, "        key.color= \"%s\";\n", C(Esc(ColorSpec(geom, dfltColor))));
    }
    fprintf(file, "        priority=  %d;\n", s->priority);
    fprintf(file, "        top=       %s;\n", C(FP(s->top)));
    fprintf(file, "        left=      %s;\n", C(FP(s->left)));
    fprintf(file, "        width=     %s;\n", C(FP(s->width)));
    fprintf(file, "        height=    %s;\n", C(FP(s->height)));
    if (s->angle != 0) fprintf(file, "        angle=  %s;\n", C(FP(s->angle)));
    for (int r = 0; r < s->numRows; r++) {
        const XkbGeomRow& row = s->rows[r];
        fputs("        row {\n", file);
        fprintf(file, "            top=  %s;\n", C(FP(row.top)));
        fprintf(file, "            left= %s;\n", C(FP(row.left)));
        if (row.vertical) fputs("            vertical;\n", file);
        if (row.numKeys > 0) {
            fputs("            keys {\n", file);
            // Up to two default-coloured keys share a line, and a key with its own colour stands
            // alone. Plain, plain, coloured, plain comes out as three lines: two keys, one, one.
            int onLine = 0;
            bool lastColored = false;
            for (int k = 0; k < row.numKeys; k++) {
                const XkbGeomKey& key = row.keys[k];
                bool colored = key.colorIndex != dfltColor;
                if (k == 0)
                    fputs("                ", file);
                else if (onLine >= 2 || colored || lastColored) {
                    fputs(",\n                ", file);
                    onLine = 0;
                } else
                    fputs(", ", file);
                fprintf(file, "{ %6s, \"%s\", %3s", C(KeyName(key.name)),
                        C(ShapeName(geom, key.shapeIndex)), C(FP(key.gap)));
                if (colored)
                    fprintf(file, ", color=\"%s\"", C(Esc(ColorSpec(geom, key.colorIndex))));
                fputs(" }", file);
                onLine++;
                // Remembered so that the key after a coloured one also starts a new line.
                lastColored = colored;
            }
            fputs("\n            };\n", file);
        }
        fputs("        };\n", file);
    }
    for (int d = 0; d < s->numDoodads; d++)
        WriteXKBDoodad(file, geom, &s->doodads[d], 8);
    for (int o = 0; o < s->numOverlays; o++)
        WriteXKBOverlay(file, &s->overlays[o], 8);
    fprintf(file, "    }; // End of \"%s\" section\n\n", C(name));
}

} // namespace

// Writes parts in a fixed order: aliases, colours, properties, shapes, sections, then the
// geometry's own doodads. Shapes thus come before the sections and doodads that name them.
Bool XkbWriteXKBGeometry(FILE* file, XkbFileInfo* result, Bool, Bool showImplicit,
                         XkbAddOnProc addOn, void* priv) {
    XkbKeyboard* xkb = result->xkb;
    // Without a geometry nothing is written to the file; the error globals are set and the caller
    // gets FALSE.
    if (!xkb || !xkb->geometry) {
        _XkbErrCode = 9;
        _XkbErrLocation = "XkbWriteXKBGeometry";
        _XkbErrData = 0;
        return FALSE;
    }
    const XkbGeometry* geom = xkb->geometry;
    if (geom->name != None)
        fprintf(file, "xkb_geometry \"%s\" {\n\n", C(XkbAtomText(nullptr, geom->name, F)));
    else
        fputs("xkb_geometry {\n\n", file);
    fprintf(file, "    width=       %s;\n", C(FP(geom->widthMM)));
    fprintf(file, "    height=      %s;\n\n", C(FP(geom->heightMM)));
    if (geom->keyAliases && geom->numKeyAliases > 0) {
        for (int i = 0; i < geom->numKeyAliases; i++)
            fprintf(file, "    alias %6s = %6s;\n", C(KeyName(geom->keyAliases[i].aliasName)),
                    C(KeyName(geom->keyAliases[i].realName)));
        fputs("\n", file);
    }
    if (geom->baseColor) fprintf(file, "    baseColor=   \"%s\";\n", C(Esc(geom->baseColor->spec)));
    if (geom->labelColor)
        fprintf(file, "    labelColor=  \"%s\";\n", C(Esc(geom->labelColor->spec)));
    if (geom->labelFont) fprintf(file, "    xfont=       \"%s\";\n", C(Esc(geom->labelFont)));
    // The colour list goes out as // lines, so it informs a reader without becoming part of the
    // definition.
    if (showImplicit && geom->numColors > 0) {
        for (int i = 0; i < geom->numColors; i++)
            fprintf(file, "//     color[%d]= \"%s\"\n", i, C(Esc(geom->colors[i].spec)));
        fputs("\n", file);
    }
    if (geom->numProperties > 0) {
        for (int i = 0; i < geom->numProperties; i++)
            fprintf(file, "    %s= \"%s\";\n", C(Esc(geom->properties[i].name)),
                    C(Esc(geom->properties[i].value)));
        fputs("\n", file);
    }
    for (int i = 0; i < geom->numShapes; i++) {
        const XkbGeomShape* shape = &geom->shapes[i];
        fprintf(file, "    shape \"%s\" {", C(XkbAtomText(nullptr, shape->name, XkbMessage)));
        // Several outlines go on lines of their own with their labels; a single one stays on the
        // shape's line.
        if (shape->numOutlines > 1) {
            for (int o = 0; o < shape->numOutlines; o++) {
                fputs(o == 0 ? "\n" : ",\n", file);
                // The previous outline's radius is passed so that an unchanged corner is not
                // repeated; the first outline compares with 0.
                WriteXKBOutline(file, shape, &shape->outlines[o],
                                o == 0 ? 0 : shape->outlines[o - 1].cornerRadius, 8, 8);
            }
            fputs("\n    };\n", file);
        } else {
            // A shape without outlines is written as an empty one.
            if (shape->numOutlines == 1)
                WriteXKBOutline(file, nullptr, &shape->outlines[0], 0, 1, 8);
            fputs(" };\n", file);
        }
    }
    for (int i = 0; i < geom->numSections; i++)
        WriteXKBSection(file, geom, &geom->sections[i]);
    for (int i = 0; i < geom->numDoodads; i++)
        WriteXKBDoodad(file, geom, &geom->doodads[i], 4);
    // The add-on runs before the closing brace, so what it writes to file lands inside the
    // geometry block.
    if (addOn) addOn(file, result, FALSE, showImplicit, 5, priv);
    fputs("};\n\n", file);
    return TRUE;
}
