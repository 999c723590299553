# fish completion for cvcdb
set -l commands show export import inspect diff merge remove convert latest rominfo help
set -l with_files show export import inspect diff merge convert latest rominfo

complete -c cvcdb -f
complete -c cvcdb -l root -x -a '(__fish_complete_directories)' -d "Folder that stands for the device's file system"
complete -c cvcdb -l help -d 'Show help'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'

complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a show -d 'Print the database as a person reads it'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a export -d 'Print the database as JSON'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a import -d 'Write a database file from JSON'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Print images block by block, or why they will not load'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a diff -d 'What differs between two databases'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a merge -d 'Merge a configuration file into the database'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a remove -d "Remove an application's empty records from a major version"
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Change an application identifier'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a latest -d 'Newest installed version of an application and its suite'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a rominfo -d 'ROM information string and version of an application'
complete -c cvcdb -n "not __fish_seen_subcommand_from $commands" -a help -d "A command's options and examples"
complete -c cvcdb -n '__fish_seen_subcommand_from help' -a "$commands"

complete -c cvcdb -n "__fish_seen_subcommand_from $with_files" -F
complete -c cvcdb -n '__fish_seen_subcommand_from show diff inspect latest rominfo merge' -l json -d 'Print JSON'
complete -c cvcdb -n '__fish_seen_subcommand_from show export inspect latest rominfo merge' -l files-from -r -F -d 'Also the files named in this list'
complete -c cvcdb -n '__fish_seen_subcommand_from show export inspect latest rominfo merge' -s 0 -l null -d 'The names of --files-from end with NUL'
complete -c cvcdb -n '__fish_seen_subcommand_from inspect' -s s -l summary -d 'One line per file, without the pieces'
complete -c cvcdb -n '__fish_seen_subcommand_from merge' -s n -l dry-run -d 'Tell what the merge would change; write nothing'
complete -c cvcdb -n '__fish_seen_subcommand_from import' -s o -l output -r -F -d 'Database file to write'
complete -c cvcdb -n '__fish_seen_subcommand_from inspect' -s q -l quiet -d 'Print only what is wrong with broken files'
complete -c cvcdb -n '__fish_seen_subcommand_from merge remove' -l into -r -F -d 'Database file to edit'
complete -c cvcdb -n '__fish_seen_subcommand_from latest' -l major -x -d 'Only versions of this major version'
complete -c cvcdb -n '__fish_seen_subcommand_from import merge remove convert' -l wait -x -d "Seconds to wait for another edit's lock"
