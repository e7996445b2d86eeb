// The pick window: a framed, shadowed list of the candidates with a highlight bar.
#pragma once

// Lets the user choose one of MatchList's candidates with Up, Down and Enter; Esc chooses none.
// Gives the chosen row (1 to MatchList.count), or 0 for none. The screen is given back as it was.
int PickDirectory();

// Exchanges the foreground and background colours of TextAttribute, leaving intensity and blink.
void SwapAttribute();
