# Sourced: types a formatted book into the focused editor with keys and toolbar clicks, as a
# person would. The editor must show its controls (start-editor.sh … controls).
xdotool key ctrl+b
xdotool type --delay 30 'Das Buch der Schatten'
click_control Zentriert; click_control 'Kingthings Shadowed'; pick_colour r
# The font and colour commands leave the paragraph selected.
xdotool key End
xdotool key Return Return
xdotool type --delay 30 'Es war einmal ein Koenig. <b> & "Ende"'
xdotool key Return
click_control 'Bild einbinden'; click_control Rechts; click_control Handwritten; pick_colour h
xdotool key End
xdotool type --delay 30 ' Schluss'
