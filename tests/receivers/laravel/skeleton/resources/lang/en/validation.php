<?php
// The lines of a new application's lang/en/validation.php that the package's rules meet.
return [
    'required' => 'The :attribute field is required.',
    'string' => 'The :attribute must be a string.',
    'max' => ['string' => 'The :attribute must not be greater than :max characters.'],
];
