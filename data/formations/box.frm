// A box: the leader in the middle of a square of three by three; the
// computer's strike forces gather in it.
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

char formationName[32] = "Box";
int m_formationID = 1;
float m_shipRadius = 0.2;

FormationEntry formationSpec[9] = {
    {0, 0, 0, 0, 'B', 'C', 'D', '?', '-', '-', '-'},
    {1, -1, 0, 0, 'C', 'D', '?', '-', '-', '-', '-'},
    {2, 1, 0, 0, 'C', 'D', '?', '-', '-', '-', '-'},
    {3, 0, 0, 1, 'D', 'S', '?', '-', '-', '-', '-'},
    {4, 0, 0, -1, 'A', 'D', '?', '-', '-', '-', '-'},
    {5, -1, 0, 1, 'S', '?', '-', '-', '-', '-', '-'},
    {6, 1, 0, 1, 'S', '?', '-', '-', '-', '-', '-'},
    {7, -1, 0, -1, 'U', 'X', 'A', '?', '-', '-', '-'},
    {8, 1, 0, -1, 'U', 'X', 'A', '?', '-', '-', '-'}
};
