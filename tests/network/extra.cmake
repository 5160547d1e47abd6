add_dependencies(test_${name} zorvat-nettop)
