<?php

namespace Quorvane\InternalLinker\Http\Controllers;

use Illuminate\Http\Request;
use Illuminate\Routing\Controller;
use Illuminate\Support\Facades\Validator;
use Quorvane\InternalLinker\Exceptions\IngestConflict;
use Quorvane\InternalLinker\Services\ArticleIngester;

class ArticleIngestController extends Controller
{
    public function __invoke(Request $request, ArticleIngester $ingester)
    {
        $payload = Validator::make($request->json()->all(), $ingester->rules())->validate();
        try {
            $result = $ingester->ingest($payload);
        } catch (IngestConflict $conflict) {
            return response()->json($conflict->toResponse(), 409);
        }
        return response()->json($result['response'], 201);
    }
}
