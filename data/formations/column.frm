// A column: one ship behind the other, the heaviest at the head.
// Positions are in formation spacings; classes by letter (A artillery,
// B battleship, C cruiser, D destroyer, X science, S scout, U support,
// O other, - end of list, ? any).
struct FormationEntry {
    int m_leaderRank;
    float x;
    float y;
    float z;
    char P0;
    char P1;
    char P2;
    char P3;
    char P4;
    char P5;
    char P6;
};

char formationName[32] = "Column";
int m_formationID = 5;
float m_shipRadius = 0.2;

FormationEntry formationSpec[8] = {
    {0, 0, 0, 0, 'B', 'C', 'D', 'X', 'S', 'U', '?'},
    {1, 0, 0, -1, '?', '-', '-', '-', '-', '-', '-'},
    {2, 0, 0, -2, '?', '-', '-', '-', '-', '-', '-'},
    {3, 0, 0, -3, '?', '-', '-', '-', '-', '-', '-'},
    {4, 0, 0, -4, '?', '-', '-', '-', '-', '-', '-'},
    {5, 0, 0, -5, '?', '-', '-', '-', '-', '-', '-'},
    {6, 0, 0, -6, '?', '-', '-', '-', '-', '-', '-'},
    {7, 0, 0, -7, '?', '-', '-', '-', '-', '-', '-'}
};
