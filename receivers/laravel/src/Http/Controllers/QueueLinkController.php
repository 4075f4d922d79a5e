<?php

namespace Quorvane\InternalLinker\Http\Controllers;

use Illuminate\Http\Request;
use Illuminate\Routing\Controller;
use Quorvane\InternalLinker\Support\QueueState;

class QueueLinkController extends Controller
{
    public function store(Request $request, QueueState $state)
    {
        $token = QueueState::cleanToken($request->input('site_token'));
        if ($token === '') {
            return response()->json(['ok' => false, 'error' => 'Missing or invalid site_token'], 422);
        }
        $url = '';
        $given = $request->input('queue_url');
        if (is_string($given) && trim($given) !== '') {
            $url = QueueState::cleanUrl($given);
            if ($url === '') {
                return response()->json(['ok' => false, 'error' => 'Invalid queue_url (https required)'], 422);
            }
        }
        $state->link($token, $url);
        return response()->json(['ok' => true, 'linked' => true]);
    }

    public function destroy(QueueState $state)
    {
        $state->unlink();
        return response()->json(['ok' => true, 'linked' => false]);
    }
}
