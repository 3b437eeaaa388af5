// SPDX-License-Identifier: GPL-3.0-or-later
// Every caption of the main window reads on what it stands on, in every skin
// and colour scheme, whatever clock colour the operator chose.
#include "tavrel/app/skins.h"
#include "tavrel/playback/playbackview.h"
#include "tavrel/show/contrast.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuelistrow.h"
#include "tavrel/show/listcolours.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

TEST(Contrast, RatiosAndReadableText) {
    EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFFFFFF, 0x767676), 4.54, 0.01); // the usual limit gray
    // Yellow on near-white is moved until it reads; navy on white stays.
    const TColor yellow = readableText(Colors::Yellow, {0xF0F0F0});
    EXPECT_GE(contrastRatio(yellow, 0xF0F0F0), ReadableContrast);
    EXPECT_EQ(readableText(0x800000, {0xFFFFFF}), 0x800000u);
    // Against black and white at once nothing reads at 4.5: the better extreme.
    const TColor both = readableText(0x808080, {0x000000, 0xFFFFFF});
    EXPECT_TRUE(both == 0x000000 || both == 0xFFFFFF);
}

TEST(Captions, ReadableInEverySkinSchemeAndClockColour) {
    // The system colours as the window reads them at start.
    const QPalette palette = QApplication::palette();
    const SchemeColours sys{
        Colors::toRgb(Colors::BtnFace, palette), Colors::toRgb(Colors::BtnShadow, palette),
        Colors::toRgb(Colors::GrayText, palette), Colors::toRgb(Colors::WindowText, palette)};
    const CueData none;
    const TColor clocks[] = {Colors::Yellow, 0x00FF00, 0xFFFFFF, 0x000000, 0x0000FF, 0x800000};
    for (ColourScheme scheme : {ColourScheme::Light, ColourScheme::Dark, ColourScheme::Black}) {
        CueListColours list(sys);
        if (scheme == ColourScheme::Black)
            list.Blackbackground(none);
        else
            list.SetColor(scheme, none, 0, 0);
        const bool black = scheme == ColourScheme::Black;
        const Skins::SchemeLook look{list.windowColour(), list.captionColour(),
                                     black ? CueListColours::Cream : TColor(0x000000),
                                     list.clockColour()};
        for (int skin = 0; skin < Skins::count(); ++skin) {
            for (TColor clock : clocks) {
                const auto captions = Skins::captions(skin, look, clock);
                ASSERT_FALSE(captions.empty());
                for (const Skins::Caption& c : captions)
                    EXPECT_GE(worstContrast(c.text, c.backgrounds), ReadableContrast)
                        << Skins::name(skin).toStdString() << ", scheme " << int(scheme)
                        << ", clock " << std::hex << clock << ": " << c.name.toStdString();
            }
            // The transport's state colours (Pause, Fade) on the skin's buttons.
            const auto faces = Skins::captions(skin, look, 0)[0].backgrounds;
            for (TColor state : {TypeColours::SkyBlue, PlayColours::Maroon})
                EXPECT_GE(worstContrast(Skins::buttonText(skin, state), faces), ReadableContrast)
                    << Skins::name(skin).toStdString() << std::hex << " state " << state;
        }
    }
}
