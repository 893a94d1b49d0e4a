#!/usr/bin/env bats
# The checkbox and radio-list dialogs in a real terminal, shown by the test driver over
# fixture folder lists, so that what the dialog hands back can be seen.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    : "${DIALOG_DRIVER:?set DIALOG_DRIVER to the built dialog driver}"
    common_setup
    tmux_setup
}

teardown() {
    tmux_teardown
    common_teardown
}

FOLDERS=(net=a.tf,b.tfvars app=main.tf env/prod=main.tf,prod.tfvars)

# The pane with its colour sequences, without the shift-in/out bytes of line drawing.
colour_screen() { tmux_screen -e -N | tr -d '\016\017'; }

# The 256-colour terminal type that tmux understands.
show_menu() { tmux_run env TERM=tmux-256color "$DIALOG_DRIVER" menu "$@"; }

@test "the folder dialog shows its title, text, labels and buttons" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "Terraform Folder Selection"
    screen="$(tmux_screen)"
    assert_screen_has "Select which Terraform folder to run:"
    assert_screen_has "[ ] net (a.tf, b.tfvars)"
    assert_screen_has "[ ] app (main.tf)"
    assert_screen_has "[ ] env/prod (main.tf, prod.tfvars)"
    assert_screen_has "[ ] Cancel operation"
    assert_screen_has "<  OK  >"
    assert_screen_has "<Cancel>"
    assert_screen_has " 1/4 "
}

@test "two ticked folders come back in list order" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] net"
    # Tick the third folder first, then the first one.
    tmux_keys Down Down Space Up Up Space
    tmux_wait_for "[x] net"
    screen="$(tmux_screen)"
    assert_screen_has "[x] env/prod"
    assert_screen_has "[ ] app"
    tmux_keys Enter
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_screen_has "result: selection [0 2]"
    refute_screen_has "Terraform Folder Selection"
    assert_terminal_restored
}

@test "Cancel, Esc and a ticked Cancel operation all cancel" {
    local ways=("Tab Tab Enter" "Space Escape" "Right Enter" "Space End Space Enter")
    for way in "${ways[@]}"; do
        show_menu "${FOLDERS[@]}"
        tmux_wait_for "[ ] net"
        # shellcheck disable=SC2086
        tmux_keys $way
        tmux_wait_exit || { echo "keys: $way" >&2; return 1; }
        [ "$status" -eq 0 ]
        assert_screen_has "result: cancelled" || { echo "keys: $way" >&2; return 1; }
        assert_terminal_restored
        tmux_teardown
    done
}

@test "OK with nothing ticked is an empty selection" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] net"
    tmux_keys Tab Enter
    tmux_wait_exit
    assert_screen_has "result: selection []"
}

@test "300 folders scroll to the last one, which can be ticked" {
    show_menu --generate 300
    tmux_wait_for "folder-001 (main.tf)"
    screen="$(tmux_screen)"
    assert_screen_has " 1/301 "
    refute_screen_has "folder-300"
    tmux_keys End Up
    tmux_wait_for "300/301"
    screen="$(tmux_screen)"
    assert_screen_has "[ ] folder-300 (main.tf)"
    assert_screen_has "[ ] Cancel operation"
    refute_screen_has "folder-001"
    tmux_keys Space PageUp Home
    tmux_wait_for " 1/301 "
    tmux_keys NPage NPage
    tmux_wait_for " 39/301 "
    screen="$(tmux_screen)"
    assert_screen_has "folder-039"
    refute_screen_has "folder-040"
    tmux_keys Enter
    tmux_wait_exit
    assert_screen_has "result: selection [299]"
}

@test "typing letters jumps to the next matching folder" {
    show_menu net=a.tf app=a.tf network=a.tf db=a.tf
    tmux_wait_for "[ ] net"
    tmux_keys d Space n Space
    # d: db (4th); n after db wraps round to net (1st).
    tmux_wait_for "[x] net"
    tmux_keys Enter
    tmux_wait_exit
    assert_screen_has "result: selection [0 3]"
}

@test "mouse clicks tick a folder and press OK" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] app"
    local row col
    # Where "app" is on the screen (rows and columns counted from 0).
    row="$(tmux_screen | grep -n -F '[ ] app' | cut -d: -f1)"
    row=$((row - 1))
    col="$(tmux_screen | sed -n "$((row + 1))p" | awk '{ print index($0, "[ ] app") - 1 }')"
    # An X10 mouse report: ESC [ M, then button, column and row, each offset by 32 (+1).
    mouse_click() {
        tmux_keys -l "$(printf '\033[M%b%b%b' ' ' "\\$(printf '%03o' $((33 + $2)))" \
            "\\$(printf '%03o' $((33 + $1)))")"
        tmux_keys -l "$(printf '\033[M%b%b%b' '#' "\\$(printf '%03o' $((33 + $2)))" \
            "\\$(printf '%03o' $((33 + $1)))")"
    }
    mouse_click "$row" "$col"
    tmux_wait_for "[x] app"
    row="$(tmux_screen | grep -n -F '<  OK  >' | cut -d: -f1)"
    row=$((row - 1))
    col="$(tmux_screen | sed -n "$((row + 1))p" | awk '{ print index($0, "<  OK  >") + 1 }')"
    mouse_click "$row" "$col"
    tmux_wait_exit
    assert_screen_has "result: selection [1]"
}

@test "a resize redraws the dialog, and a screen too small says so until it grows" {
    show_menu --generate 40
    tmux_wait_for " 1/41 "
    tm resize-window -x 60 -y 14
    tmux_wait_for "Terraform Folder Selection"
    screen="$(tmux_screen)"
    assert_screen_has "[ ] folder-001"
    refute_screen_has "folder-010"
    tm resize-window -x 20 -y 6
    tmux_wait_for "The terminal is"
    tmux_keys Space Enter  # ignored while the dialog cannot be drawn
    tm resize-window -x 100 -y 30
    tmux_wait_for " 1/41 "
    screen="$(tmux_screen)"
    assert_screen_has "[ ] folder-001"
    tmux_keys Escape
    tmux_wait_exit
    assert_screen_has "result: cancelled"
}

@test "Ctrl-C in the dialog is an interrupt and the terminal is restored" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] net"
    tmux_keys Space C-c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_screen_has "result: interrupted"
    refute_screen_has "Terraform Folder Selection"
    assert_terminal_restored
}

@test "SIGINT sent to the process ends the dialog as an interrupt" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] net"
    kill -INT "$(cat "$SCRATCH/pane.pid")"
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_screen_has "result: interrupted"
    assert_terminal_restored
}

@test "the four styled parts have their colours (256-colour palette)" {
    show_menu "${FOLDERS[@]}"
    tmux_wait_for "[ ] net"
    local colours
    colours="$(colour_screen)"
    local title_row body_row bottom_row shadow_row
    title_row="$(grep -F 'Terraform Folder Selection' <<<"$colours")"
    body_row="$(grep -F 'Select which Terraform folder' <<<"$colours")"
    bottom_row="$(grep -n -F '┘' <<<"$colours" | tail -1 | cut -d: -f1)"
    shadow_row="$(sed -n "$((bottom_row + 1))p" <<<"$colours")"
    bottom_row="$(sed -n "${bottom_row}p" <<<"$colours")"
    # Dialog area: #88ff88 is palette entry 120; the frame is drawn on it.
    [[ "$title_row" == *$'\e[48;5;120m┌'* ]]
    # Frame label: black (16) on white (231).
    [[ "$title_row" == *$'\e[38;5;16m\e[48;5;231m Terraform Folder Selection '* ]]
    # Body: white (231) on black (16).
    [[ "$body_row" == *$'\e[38;5;231m\e[48;5;16m Select which Terraform folder to run:'* ]]
    # Shadow: black (16) right of the dialog and under it.
    [[ "$bottom_row" == *$'┘\e[48;5;16m  '* ]]
    [[ "$shadow_row" == *$'\e[48;5;16m    '* ]]
}

@test "the styled parts are exact on a direct-colour terminal and nearest on eight colours" {
    tmux_run env TERM=xterm-direct "$DIALOG_DRIVER" menu "${FOLDERS[@]}"
    tmux_wait_for "net (a.tf"
    local colours
    colours="$(colour_screen)"
    grep -qF $'\e[48;2;136;255;136m' <<<"$colours"
    grep -qF $'\e[38;2;1;0;0m\e[48;2;255;255;255m Terraform Folder Selection ' <<<"$colours"
    grep -qF $'\e[38;2;255;255;255m\e[48;2;1;0;0m Select which Terraform folder' <<<"$colours"
    tmux_teardown

    tmux_run env TERM=screen "$DIALOG_DRIVER" menu "${FOLDERS[@]}"
    tmux_wait_for "net (a.tf"
    colours="$(colour_screen)"
    # Light green's nearest of the eight is white, so the frame label (black on white)
    # continues the frame's colours without a change.
    local label=$'\e\\[30m\e\\[47m[^\e]* Terraform Folder Selection '
    [[ "$colours" =~ $label ]]
    grep -qF $'\e[37m\e[40m Select which Terraform folder' <<<"$colours"
}

@test "the radio list answers the marked entry, the highlighted one, or nothing" {
    tmux_run env TERM=tmux-256color "$DIALOG_DRIVER" radio
    tmux_wait_for "Select one service"
    screen="$(tmux_screen)"
    assert_screen_has "Choose a service:"
    assert_screen_has "( ) apply"
    assert_screen_has "( ) apply with paralel"
    assert_screen_has "( ) destroy"
    assert_screen_has "( ) plan only"
    tmux_keys Down Space Down
    tmux_wait_for "(*) apply with paralel"
    tmux_keys Enter
    tmux_wait_exit
    assert_screen_has "result: chosen apply_p"
    tmux_teardown

    tmux_run env TERM=tmux-256color "$DIALOG_DRIVER" radio
    tmux_wait_for "( ) plan only"
    tmux_keys p Enter
    tmux_wait_exit
    assert_screen_has "result: chosen plan_only"
    tmux_teardown

    tmux_run env TERM=tmux-256color "$DIALOG_DRIVER" radio
    tmux_wait_for "( ) plan only"
    tmux_keys Escape
    tmux_wait_exit
    assert_screen_has "result: dismissed"
    assert_terminal_restored
}

@test "a screen too small for the dialog falls back to the text menu" {
    tmux_run -x 60 -y 6 env TERM=tmux-256color "$DIALOG_DRIVER" menu "${FOLDERS[@]}"
    tmux_wait_for "(0 to cancel):"
    tmux_keys 3 Enter
    tmux_wait_exit
    assert_log_line "ERROR - Error in ncurses menu: the terminal is too small for the dialog: it needs at least 28x9 characters, the terminal has 60x6"
    assert_log_line "INFO - Falling back to basic input method"
    tm resize-window -x 100 -y 30
    screen="$(tmux_screen)"
    assert_screen_has "result: selection [2]"
    assert_terminal_restored
}
