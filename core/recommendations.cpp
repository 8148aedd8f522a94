/*
 * Holds the fixed table of eight recommended programs and maps a random number to one of its rows.
 * The table is built once, on the first call of rows(). Rows are numbered from 1, so
 * recommendation subtracts one after clamping. recommendationRow yields 1..8 for any input.
 */
#include "core/recommendations.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace core {

namespace {

const std::array<Recommendation, kRecommendationCount>& rows()
{
    // The order of this table is the panel's row order: row 1 is the first entry.
    static const std::array<Recommendation, kRecommendationCount> table = {{
        {QStringLiteral("Kalendarzyk"), QStringLiteral("kalendarzyk"),
         QStringLiteral("Kalendarzyk to podręczny kalendarz, który przypomina o urodzinach, "
                        "imieninach i ważnych terminach zaraz po włączeniu komputera.")},
        {QStringLiteral("Notesik"), QStringLiteral("notesik"),
         QStringLiteral("Notesik to lekki notatnik ukryty w zasobniku systemowym. Zapisuje Twoje "
                        "notatki sam przy każdej zmianie, więc nic nie przepadnie.")},
        {QStringLiteral("Odliczacz"), QStringLiteral("odliczacz"),
         QStringLiteral("Odliczacz wyłączy lub uśpi komputer o wybranej godzinie albo po zadanym "
                        "czasie, na przykład gdy skończy się film.")},
        {QStringLiteral("Kursownik"), QStringLiteral("kursownik"),
         QStringLiteral("Kursownik pobiera aktualne kursy walut i przelicza kwoty między złotym a "
                        "kilkudziesięcioma walutami świata.")},
        {QStringLiteral("Fotoramka"), QStringLiteral("fotoramka"),
         QStringLiteral("Fotoramka zamienia pulpit w ramkę na zdjęcia: co kilka minut ustawia jako "
                        "tapetę kolejną fotografię z wybranego folderu.")},
        {QStringLiteral("Schowkarz"), QStringLiteral("schowkarz"),
         QStringLiteral("Schowkarz pamięta ostatnie teksty skopiowane do schowka i pozwala wkleić "
                        "każdy z nich jednym skrótem klawiszowym.")},
        {QStringLiteral("Skarbonka"), QStringLiteral("skarbonka"),
         QStringLiteral("Skarbonka pomaga prowadzić domowy budżet. Zapisuje wydatki i wpływy, a na "
                        "koniec miesiąca pokazuje, na co poszły pieniądze.")},
        {QStringLiteral("Dyktando"), QStringLiteral("dyktando"),
         QStringLiteral(
             "Dyktando to gra do nauki polskiej ortografii z ponad tysiącem zdań pełnych "
             "pułapek, dla dzieci i dorosłych.")},
    }};
    return table;
}

} // namespace

const Recommendation& recommendation(int row)
{
    Q_ASSERT(row >= 1 && row <= kRecommendationCount);
    // The clamp keeps the index in range even where the assert is compiled out: row 0 or less
    // gives the first entry, and 9 or more gives the last.
    return rows().at(size_t(std::clamp(row, 1, kRecommendationCount) - 1));
}

int recommendationRow(double r)
{
    // The negated comparison catches negative values and NaN, for which every comparison is false;
    // both give row 1.
    if (!(r >= 0.0)) // also NaN
        return 1;
    // r = 0.3 gives floor(2.4) + 1 = 3, and r = 0.999 gives floor(7.992) + 1 = 8.
    const double row = std::floor(r * kRecommendationCount) + 1;
    // An r of 1 or more gives 9 or more and is capped at 8. The comparison runs on the double
    // before the cast, so a huge r or infinity never reaches int().
    return row > kRecommendationCount ? kRecommendationCount : int(row);
}

} // namespace core
