// A line abreast: the leader in the middle, the others out to both sides;
// the computer's fleets hold it while they fight or wait.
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

char formationName[32] = "Line";
int m_formationID = 0;
float m_shipRadius = 0.2;

FormationEntry formationSpec[9] = {
    {0, 0, 0, 0, 'B', 'C', 'D', '?', '-', '-', '-'},
    {1, -1, 0, 0, 'C', 'D', '?', '-', '-', '-', '-'},
    {2, 1, 0, 0, 'C', 'D', '?', '-', '-', '-', '-'},
    {3, -2, 0, 0, 'D', 'A', '?', '-', '-', '-', '-'},
    {4, 2, 0, 0, 'D', 'A', '?', '-', '-', '-', '-'},
    {5, -3, 0, 0, 'S', '?', '-', '-', '-', '-', '-'},
    {6, 3, 0, 0, 'S', '?', '-', '-', '-', '-', '-'},
    {7, 0, 0, -1, 'U', 'X', '?', '-', '-', '-', '-'},
    {8, 0, 0, -2, 'U', 'X', '?', '-', '-', '-', '-'}
};
