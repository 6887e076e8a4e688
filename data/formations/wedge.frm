// A wedge: the leader at the point, the others trailing in two arms.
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

char formationName[32] = "Wedge";
int m_formationID = 4;
float m_shipRadius = 0.2;

FormationEntry formationSpec[9] = {
    {0, 0, 0, 0, 'B', 'C', 'D', '?', '-', '-', '-'},
    {1, -1, 0, -1, 'C', 'D', '?', '-', '-', '-', '-'},
    {2, 1, 0, -1, 'C', 'D', '?', '-', '-', '-', '-'},
    {3, -2, 0, -2, 'D', 'S', '?', '-', '-', '-', '-'},
    {4, 2, 0, -2, 'D', 'S', '?', '-', '-', '-', '-'},
    {5, -3, 0, -3, 'S', '?', '-', '-', '-', '-', '-'},
    {6, 3, 0, -3, 'S', '?', '-', '-', '-', '-', '-'},
    {7, 0, 0, -2, 'U', 'X', 'A', '?', '-', '-', '-'},
    {8, 0, 0, -3, 'A', 'U', 'X', '?', '-', '-', '-'}
};
